/*
 * Models the change feed as one variant of message types plus the schemas that read them from
 * JSON. The "type" field of a frame selects the alternative whose schema has that tag, and the
 * fields of that schema then fill the struct. Most optional details have defaults, so a frame may
 * leave them out, while the drive id and the revision numbers have none. A new message needs a
 * struct, a place in the variant and a tagged schema.
 */
#pragma once

// The change feed's messages: what the hosted service sends, read strictly,
// and the one message the client sends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hosted/remote/num_or_str.hpp"
#include "protocol/records/revision.hpp"

namespace quenlatch_daemon::sync {

inline constexpr std::string_view kWsPing = R"({"type":"ping"})";

// One newly committed remote revision.
struct WsRevisionNotification {
    std::uint64_t sequence = 0;
    std::string hash;
    std::string operation_id;
    bool operator==(const WsRevisionNotification&) const = default;
};

// Makes hello and sync distinct types although their members are the same; std::get_if by type
// needs each alternative to occur once in the variant.
enum class HeadKind { Hello, Sync };

// The drive's head as the service announces it on connecting (hello) or later (sync).
template <HeadKind Kind>
struct HeadAnnouncement {
    std::string drive_id;
    std::uint64_t head_revision = 0;
    std::string head_hash;
    // Stays empty when the service sends no watermark, which keeps that case apart from a
    // watermark of 0.
    std::optional<std::uint64_t> catalog_watermark;
    std::vector<quenlatch_protocol::Revision> revisions;
    bool operator==(const HeadAnnouncement&) const = default;
};

namespace ws {

using Hello = HeadAnnouncement<HeadKind::Hello>;
using Sync = HeadAnnouncement<HeadKind::Sync>;
// Not the protocol's Revision: it carries only the short notification, without the changes,
// whereas a head announcement can hold full revisions.
struct Revision {
    std::string drive_id;
    std::optional<std::uint64_t> catalog_watermark;
    WsRevisionNotification revision;
    bool operator==(const Revision&) const = default;
};
struct Pong {
    std::uint64_t ts = 0;
    bool operator==(const Pong&) const = default;
};
struct Error {
    std::string code;
    bool operator==(const Error&) const = default;
};

}  // namespace ws

// A struct of its own rather than an alias, so that TaggedUnion can be specialised for this type;
// the inherited constructors let any alternative convert to it.
struct WsServerMessage : std::variant<ws::Hello, ws::Sync, ws::Revision, ws::Pong, ws::Error> {
    using variant::variant;
};

// One text frame as a message; any fault of form refuses it.
quenlatch_protocol::Result<WsServerMessage> read_ws_message(std::string_view text);

// The remote head a message announces, when it announces one.
std::optional<std::uint64_t> announced_head(const WsServerMessage& message);

}  // namespace quenlatch_daemon::sync

namespace quenlatch_protocol::json {

// One schema serves both kinds, with name and tag chosen at compile time. Revision numbers go
// through the Counter codec instead of the default one for integers, here and in the revision
// message.
template <quenlatch_daemon::sync::HeadKind Kind>
struct Schema<quenlatch_daemon::sync::HeadAnnouncement<Kind>> {
    using T = quenlatch_daemon::sync::HeadAnnouncement<Kind>;
    using Counter = quenlatch_daemon::remote::u64_as_string_wire;
    static constexpr bool hello = Kind == quenlatch_daemon::sync::HeadKind::Hello;
    static constexpr std::string_view name = hello ? "Hello" : "Sync";
    static constexpr std::string_view tag = hello ? "hello" : "sync";
    static constexpr auto fields = Fields{
        field("drive_id", &T::drive_id),
        field<Counter>("head_revision", &T::head_revision),
        field("head_hash", &T::head_hash).with_default(),
        field<Counter>("catalog_watermark", &T::catalog_watermark).with_default(),
        field("revisions", &T::revisions).with_default(),
    };
};

template <>
struct Schema<quenlatch_daemon::sync::WsRevisionNotification> {
    using T = quenlatch_daemon::sync::WsRevisionNotification;
    static constexpr std::string_view name = "WsRevisionNotification";
    static constexpr auto fields = Fields{
        field<quenlatch_daemon::remote::u64_as_string_wire>("sequence", &T::sequence),
        field("hash", &T::hash).with_default(),
        field("operation_id", &T::operation_id).with_default(),
    };
};

template <>
struct Schema<quenlatch_daemon::sync::ws::Revision> {
    using T = quenlatch_daemon::sync::ws::Revision;
    static constexpr std::string_view name = "Revision";
    static constexpr std::string_view tag = "revision";
    static constexpr auto fields = Fields{
        field("drive_id", &T::drive_id),
        field<quenlatch_daemon::remote::u64_as_string_wire>("catalog_watermark", &T::catalog_watermark).with_default(),
        field("revision", &T::revision),
    };
};

template <>
struct Schema<quenlatch_daemon::sync::ws::Pong> {
    using T = quenlatch_daemon::sync::ws::Pong;
    static constexpr std::string_view name = "Pong";
    static constexpr std::string_view tag = "pong";
    // With the default, {"type":"pong"} alone reads as a Pong whose `ts` is 0, so 0 may also mean
    // that no value was sent.
    static constexpr auto fields = Fields{field("ts", &T::ts).with_default()};
};

template <>
struct Schema<quenlatch_daemon::sync::ws::Error> {
    using T = quenlatch_daemon::sync::ws::Error;
    static constexpr std::string_view name = "Error";
    static constexpr std::string_view tag = "error";
    // A missing code reads as an empty string rather than refusing the frame.
    static constexpr auto fields = Fields{field("code", &T::code).with_default()};
};

template <>
struct TaggedUnion<quenlatch_daemon::sync::WsServerMessage> {
    // Has to match the key the service puts in each frame; the values it is compared with are the
    // `tag` members of the schemas above.
    static constexpr std::string_view tag_field = "type";
    static constexpr std::string_view name = "WsServerMessage";
};

}  // namespace quenlatch_protocol::json
