/*
 * Parses a frame from the change feed and picks out the head revision it announces, if any.
 */
#include "hosted/sync/ws_messages.hpp"

namespace quenlatch_daemon::sync {

quenlatch_protocol::Result<WsServerMessage> read_ws_message(std::string_view text) {
    return quenlatch_protocol::json::from_text<WsServerMessage>(text);
}

std::optional<std::uint64_t> announced_head(const WsServerMessage& message) {
    if (const auto* hello = std::get_if<ws::Hello>(&message)) return hello->head_revision;
    if (const auto* sync = std::get_if<ws::Sync>(&message)) return sync->head_revision;
    // A newly committed revision is itself the head, so its sequence serves; pong and error
    // announce none.
    if (const auto* revision = std::get_if<ws::Revision>(&message)) return revision->revision.sequence;
    return std::nullopt;
}

}  // namespace quenlatch_daemon::sync
