#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "protocol/json/codec.hpp"
#include "protocol/records/conflict.hpp"
#include "protocol/records/revision.hpp"

namespace quenlatch_protocol {

// The two answers to an accepted commit, in their fixed order.
namespace outcome {

// The request was applied as this revision.
struct Committed {
    Revision revision;
    bool operator==(const Committed&) const = default;
};

// The request was held back as this conflict.
struct Conflict {
    quenlatch_protocol::Conflict conflict;
    bool operator==(const Conflict&) const = default;
};

}  // namespace outcome

// Committed or held back; a held-back commit is an answer, not an error.
struct CommitOutcome : std::variant<outcome::Committed, outcome::Conflict> {
    using variant::variant;
    using Committed = outcome::Committed;
    using Conflict = outcome::Conflict;
};

// The store's answer to one accepted request, kept for replays of its operation id.
struct Receipt {
    std::string operation_id;
    CommitOutcome outcome;
    std::uint64_t catalog_watermark = 0;

    bool operator==(const Receipt&) const = default;
};

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {

template <>
struct Schema<outcome::Committed> {
    using T = outcome::Committed;
    static constexpr std::string_view name = "CommitOutcome::Committed";
    static constexpr std::string_view tag = "committed";
    static constexpr auto fields = Fields{
        field("revision", &T::revision),
    };
};

template <>
struct Schema<outcome::Conflict> {
    using T = outcome::Conflict;
    static constexpr std::string_view name = "CommitOutcome::Conflict";
    static constexpr std::string_view tag = "conflict";
    static constexpr auto fields = Fields{
        field("conflict", &T::conflict),
    };
};

template <>
struct TaggedUnion<CommitOutcome> {
    static constexpr std::string_view tag_field = "status";
    static constexpr std::string_view name = "CommitOutcome";
};

template <>
struct Schema<Receipt> {
    using T = Receipt;
    static constexpr std::string_view name = "Receipt";
    static constexpr auto fields = Fields{
        field("operation_id", &T::operation_id),
        field("outcome", &T::outcome),
        field<u64_as_string>("catalog_watermark", &T::catalog_watermark),
    };
};

}  // namespace quenlatch_protocol::json
