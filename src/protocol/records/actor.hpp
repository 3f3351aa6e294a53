#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "protocol/json/codec.hpp"

namespace quenlatch_protocol {

// Who made a change and in which context. All four texts are always
// written; a missing session, task or summary reads as empty.
struct Actor {
    std::string actor;
    std::string session;
    std::string task;
    std::string summary;

    bool operator==(const Actor&) const = default;
};

// The workspace authority mode; only a local workspace takes local commits.
enum class Authority : std::uint8_t { Local, Fenced, Remote };

// The principal a request acts as when it names none.
std::string_view default_actor();

// "Local", "Fenced" or "Remote".
std::string_view display_name(Authority authority);

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {

template <>
struct Schema<Actor> {
    using T = Actor;
    static constexpr std::string_view name = "Actor";
    static constexpr auto fields = Fields{
        field("actor", &T::actor),
        field("session", &T::session).with_default(),
        field("task", &T::task).with_default(),
        field("summary", &T::summary).with_default(),
    };
};

template <>
struct EnumNames<Authority> {
    static constexpr std::array<std::string_view, 3> names = {"local", "fenced", "remote"};
};

}  // namespace quenlatch_protocol::json
