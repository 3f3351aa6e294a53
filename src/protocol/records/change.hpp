#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "protocol/records/entry.hpp"

namespace quenlatch_protocol {

// What one revision did to one path. The label is not checked here; the
// planner writes "write", "create_dir", "symlink", "delete", "move" and "move_child".
struct Change {
    std::string operation;
    std::optional<Entry> before;
    std::optional<Entry> after;

    bool operator==(const Change&) const = default;
};

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {

template <>
struct Schema<Change> {
    using T = Change;
    static constexpr std::string_view name = "Change";
    static constexpr auto fields = Fields{
        field("operation", &T::operation),
        field("before", &T::before).with_default(),
        field("after", &T::after).with_default(),
    };
};

}  // namespace quenlatch_protocol::json
