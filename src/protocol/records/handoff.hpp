/*
 * Defines the handoff record and its JSON form, where the Schema ties each JSON name to a struct
 * member. A member added to the struct joins the defaulted comparison by itself but needs its own
 * field entry in the Schema.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/json/codec.hpp"

namespace quenlatch_protocol {

// The note with which one agent hands its work on to the next.
struct Handoff {
    std::string handoff_id;
    std::string objective;
    std::uint64_t base_revision = 0;
    // Empty means that no resulting revision is named, which differs from revision 0.
    std::optional<std::uint64_t> result_revision;
    std::vector<std::string> conflicts;
    std::string validation;
    std::string next_action;
    std::string created_at;

    bool operator==(const Handoff&) const = default;
};

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {

template <>
struct Schema<Handoff> {
    using T = Handoff;
    static constexpr std::string_view name = "Handoff";
    // The two modifiers on `conflicts` belong together: a list left out because it is empty must
    // still read back as empty.
    static constexpr auto fields = Fields{
        field("handoff_id", &T::handoff_id),
        field("objective", &T::objective),
        field<u64_as_string>("base_revision", &T::base_revision),
        field("result_revision", &T::result_revision),
        field("conflicts", &T::conflicts).with_default().omitted_when_empty(),
        field("validation", &T::validation),
        field("next_action", &T::next_action),
        field("created_at", &T::created_at),
    };
};

}  // namespace quenlatch_protocol::json
