/*
 * Defines one step of workspace history and its JSON form. A Revision joins the Actor behind the
 * step with the list of Changes it made, and the Schema maps each member to its JSON name.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/records/actor.hpp"
#include "protocol/records/change.hpp"

namespace quenlatch_protocol {

// One committed, numbered step of a workspace's history. `hash` chains it
// to `parent_hash` and covers every other member.
struct Revision {
    std::uint64_t sequence = 0;
    // Changing another member after this was computed leaves it stale.
    std::string hash;
    std::string parent_hash;
    std::string tree_hash;
    std::string timestamp;
    std::string operation_id;
    Actor actor;
    std::vector<Change> changes;

    bool operator==(const Revision&) const = default;
};

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {

template <>
struct Schema<Revision> {
    using T = Revision;
    static constexpr std::string_view name = "Revision";
    // `sequence` travels as text because readers that hold JSON numbers as doubles are exact only
    // up to 2^53.
    static constexpr auto fields = Fields{
        field<u64_as_string>("sequence", &T::sequence),
        field("hash", &T::hash),
        field("parent_hash", &T::parent_hash),
        field("tree_hash", &T::tree_hash),
        field("timestamp", &T::timestamp),
        field("operation_id", &T::operation_id),
        field("actor", &T::actor),
        field("changes", &T::changes),
    };
};

}  // namespace quenlatch_protocol::json
