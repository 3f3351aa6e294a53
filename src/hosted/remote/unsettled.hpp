#pragma once

// Revisions on which this workspace and its hosted drive still differ: one
// side refused them, or the two hold other changes under one operation id.
// Each names the paths that differ; it stays until a later revision that
// both sides hold has written every one of them.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol/json/codec.hpp"

namespace quenlatch_daemon::remote {

// A revision one side refused: passed over, with the refusal's text.
struct RefusedRevision {
    std::string operation_id;
    std::string reason;
    std::vector<std::string> paths;  // still to be written again
    bool operator==(const RefusedRevision&) const = default;
};

// A revision of the drive that this workspace holds otherwise under the same
// operation id: committed with other changes, or held back as a conflict.
struct DivergedRevision {
    std::string operation_id;
    std::uint64_t remote_revision = 0;
    std::optional<std::uint64_t> local_revision;
    std::optional<std::string> conflict_id;
    std::string reason;
    std::vector<std::string> paths;  // still to be written again
    bool operator==(const DivergedRevision&) const = default;
};

// Adds `revision` to `list`, in place of an earlier one with its operation id.
template <class Unsettled>
void hold_unsettled(std::vector<Unsettled>& list, Unsettled revision) {
    std::erase_if(list, [&](const Unsettled& held) { return held.operation_id == revision.operation_id; });
    list.push_back(std::move(revision));
}

// Strikes `written` from every entry's paths and drops the entries left with none.
template <class Unsettled>
void settle_paths(std::vector<Unsettled>& list, const std::set<std::string>& written) {
    for (auto& held : list) std::erase_if(held.paths, [&](const std::string& path) { return written.contains(path); });
    std::erase_if(list, [](const Unsettled& held) { return held.paths.empty(); });
}

}  // namespace quenlatch_daemon::remote

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_daemon::remote::RefusedRevision> {
    using T = quenlatch_daemon::remote::RefusedRevision;
    static constexpr std::string_view name = "RefusedRevision";
    static constexpr auto fields = Fields{field("operation_id", &T::operation_id), field("reason", &T::reason),
                                          field("paths", &T::paths).with_default()};
};

template <>
struct Schema<quenlatch_daemon::remote::DivergedRevision> {
    using T = quenlatch_daemon::remote::DivergedRevision;
    static constexpr std::string_view name = "DivergedRevision";
    static constexpr auto fields = Fields{
        field("operation_id", &T::operation_id),     field("remote_revision", &T::remote_revision),
        field("local_revision", &T::local_revision), field("conflict_id", &T::conflict_id),
        field("reason", &T::reason),                 field("paths", &T::paths).with_default(),
    };
};

}  // namespace quenlatch_protocol::json
