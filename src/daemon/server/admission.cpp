#include "daemon/server/admission.hpp"

#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include "daemon/auth/auth_store.hpp"
#include "daemon/errors.hpp"
#include "daemon/ipc/frame.hpp"
#include "daemon/ipc/records.hpp"
#include "daemon/peer.hpp"

namespace quenlatch_daemon::server {

namespace json = quenlatch_protocol::json;

namespace {

// g++ 12 mishandles temporaries with destructors inside a co_await
// expression; every such value here is named first.
Task<std::optional<std::string>> refuse(UnixSocket& socket, std::string_view code, std::string_view message) {
    const std::string body = json::to_compact(ipc::ErrorResponse{std::string(code), std::string(message), {}});
    co_await ipc::write_frame(socket, body);
    co_return std::nullopt;
}

Task<std::optional<std::string>> read_and_answer_handshake(UnixSocket& socket) {
    auto body = co_await ipc::read_frame(socket);
    if (!body) co_return std::nullopt;
    // The frame carries the presented secret: wiped with this buffer.
    const SecretText frame(std::move(*body));
    auto handshake = json::from_text<ipc::Handshake>(frame.view());
    if (!handshake) co_return std::nullopt;

    // Authorization comes before the versions, so that an unauthorized peer
    // never learns them; the reason for a refusal is not sent.
    const auth::AuthStore store;
    const bool authorized = store.authorize_presented(std::move(handshake->authorization)).has_value();
    if (!authorized) co_return co_await refuse(socket, ipc::codes::kUnauthorized, ipc::kUnauthorizedMessage);
    if (handshake->protocol_version != ipc::kProtocolVersion || handshake->schema_version != ipc::kSchemaVersion) {
        const std::string mismatch = ipc::protocol_mismatch_message();
        co_return co_await refuse(socket, ipc::codes::kProtocolMismatch, mismatch);
    }

    const std::string answer = json::to_compact(ipc::HandshakeResponse{});
    const auto sent = co_await ipc::write_frame(socket, answer);
    if (!sent) co_return std::nullopt;
    co_return std::move(handshake->workspace_id);
}

Task<void> sleep_for(std::chrono::milliseconds limit) {
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    co_await timer.async_wait(use_nothrow);
}

}  // namespace

Task<std::optional<std::string>> admit(UnixSocket& socket, std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    if (!peer_is_own_user(socket.native_handle())) co_return std::nullopt;
    auto race = read_and_answer_handshake(socket) || sleep_for(limit);
    auto outcome = co_await std::move(race);
    if (outcome.index() != 0) co_return std::nullopt;
    co_return std::move(std::get<0>(outcome));
}

}  // namespace quenlatch_daemon::server
