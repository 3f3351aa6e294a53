#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "protocol/records/actor.hpp"
#include "protocol/records/commit_request.hpp"

namespace quenlatch_protocol {

// `resolved_by` of a conflict that was discarded rather than resolved.
inline constexpr std::uint64_t kDiscardedConflict = UINT64_MAX;

// A commit held back for review. Open: no `resolved_by`, pinned. Resolved:
// the resolving revision's sequence. Discarded: kDiscardedConflict.
struct Conflict {
    std::string conflict_id;
    std::string operation_id;
    Actor actor;
    std::uint64_t base_revision = 0;
    std::uint64_t comparison_head = 0;
    std::string reason;
    std::string created_at;
    bool pinned = false;
    std::optional<std::uint64_t> resolved_by;
    std::optional<CommitRequest> candidate;

    bool operator==(const Conflict&) const = default;
};

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {

template <>
struct Schema<Conflict> {
    using T = Conflict;
    static constexpr std::string_view name = "Conflict";
    static constexpr auto fields = Fields{
        field("conflict_id", &T::conflict_id),
        field("operation_id", &T::operation_id),
        field("actor", &T::actor),
        field<u64_as_string>("base_revision", &T::base_revision),
        field<u64_as_string>("comparison_head", &T::comparison_head),
        field("reason", &T::reason),
        field("created_at", &T::created_at),
        field("pinned", &T::pinned),
        field("resolved_by", &T::resolved_by).with_default(),
        field("candidate", &T::candidate).with_default(),
    };
};

}  // namespace quenlatch_protocol::json
