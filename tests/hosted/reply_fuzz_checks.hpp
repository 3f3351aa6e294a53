#pragma once

// What every reply of the hosted service must satisfy, shared by the
// libFuzzer target and the replay of its corpus. An input's first line names
// the reader, the rest is the reply: "ws" a change feed message, "receipt",
// "status" and "token" the edge's and control plane's JSON replies, "error"
// a refused request's body, "jwt" an access token, "account" the account
// service's reply as curl hands it over (also read as the release feed).
// Reading never crashes; a value read writes back to a text that reads to
// the same value; what is shown of a reply stays short and readable.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hosted/account/drive_token.hpp"
#include "hosted/account/release_feed.hpp"
#include "hosted/account/transport.hpp"
#include "hosted/remote/http_errors.hpp"
#include "hosted/remote/token_manager.hpp"
#include "hosted/sync/ws_messages.hpp"
#include "protocol/daemon/reports.hpp"
#include "protocol/json/base64.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/records/commit_outcome.hpp"
#include "protocol/utf8.hpp"

namespace reply_fuzz {

namespace json = quenlatch_protocol::json;
namespace utf8 = quenlatch_protocol::utf8;
namespace account = quenlatch_daemon::account;

// A record read from `text` writes back to a text that reads to it again.
template <typename T>
std::optional<std::string> check_round_trip(std::string_view text) {
    const auto value = json::from_text<T>(text);
    if (!value) return std::nullopt;
    const std::string written = json::to_compact(*value);
    const auto again = json::from_text<T>(written);
    if (!again) return "written record does not read back: " + again.error().message();
    if (json::to_compact(*again) != written) return std::string("written record reads back otherwise");
    return std::nullopt;
}

inline std::optional<std::string> check_ws(std::string_view text) {
    namespace sync = quenlatch_daemon::sync;
    const auto message = sync::read_ws_message(text);
    if (!message) return std::nullopt;
    const auto again = sync::read_ws_message(json::to_compact(*message));
    if (!again) return "written message does not read back: " + again.error().message();
    if (static_cast<const sync::WsServerMessage::variant&>(*again) !=
        static_cast<const sync::WsServerMessage::variant&>(*message))
        return std::string("written message reads back otherwise");
    if (sync::announced_head(*message).has_value() !=
        (message->index() <= 2))  // hello, sync and revision name a head
        return std::string("head announced by the wrong message");
    return std::nullopt;
}

// Every status class shows the body's first 240 characters, valid UTF-8.
inline std::optional<std::string> check_error(std::string_view body) {
    for (const std::uint16_t status : {400, 401, 404, 409, 502}) {
        const std::string message = quenlatch_daemon::remote::map_http_error(status, body).message();
        if (!utf8::is_valid(message)) return std::string("refusal text is not UTF-8");
        if (message.size() > 64 + 240 * 4) return std::string("refusal shows more than 240 characters of the body");
    }
    return std::nullopt;
}

inline std::string base64url(std::string_view text) {
    std::string encoded = quenlatch_protocol::base64::encode(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    for (char& c : encoded) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return encoded;
}

// The input as a whole token, and as the claims of a well-formed one: those
// carry their "exp" through whatever padding their encoding needs.
inline std::optional<std::string> check_jwt(std::string_view text) {
    using quenlatch_daemon::remote::parse_jwt_exp;
    (void)parse_jwt_exp(text);
    const auto claims = nlohmann::json::parse(text, nullptr, false);
    std::optional<std::int64_t> expected;
    if (claims.is_object())
        if (const auto exp = claims.find("exp"); exp != claims.end() && exp->is_number_integer())
            if (!exp->is_number_unsigned() || exp->get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
                expected = exp->get<std::int64_t>();
    const auto read = parse_jwt_exp("eyJhbGciOiJIUzI1NiJ9." + base64url(text) + ".c2ln");
    if (read.has_value() != expected.has_value() || (read && read->seconds != *expected))
        return std::string("expiry misread from well-formed claims");
    return std::nullopt;
}

inline bool readable_version(std::string_view version) {
    version.remove_prefix(std::min(version.find_first_not_of('v'), version.size()));
    std::size_t fields = 1;
    for (const char c : version) {
        if (c == '.') ++fields;
        else if (c < '0' || c > '9') return false;
    }
    return !version.empty() && (fields == 3 || fields == 4);
}

inline std::optional<std::string> check_account(std::string_view output) {
    const auto reply = account::parse_curl_output(output);
    if (!reply) return std::nullopt;
    const std::string message = account::error_message(reply->status, reply->body);
    if (!utf8::is_valid(message)) return std::string("account refusal text is not UTF-8");
    const auto release = account::read_release(*reply);
    if (!release) return std::nullopt;
    if (release->version.size() > 32 || !readable_version(release->version))
        return "unreadable release version accepted: " + release->version;
    if (!release->url.starts_with("https://") || release->url.size() <= 8 ||
        std::string_view(release->url).substr(8).starts_with("/"))
        return "release offered from a non-https address: " + release->url;
    return std::nullopt;
}

inline std::optional<std::string> check_reply(std::string_view input) {
    const auto line = input.find('\n');
    if (line == std::string_view::npos) return std::nullopt;
    const std::string_view reader = input.substr(0, line);
    const std::string_view reply = input.substr(line + 1);
    if (reader == "ws") return check_ws(reply);
    if (reader == "receipt") return check_round_trip<quenlatch_protocol::Receipt>(reply);
    if (reader == "status") return check_round_trip<quenlatch_protocol::WorkspaceStatus>(reply);
    if (reader == "token") return check_round_trip<account::DriveAccessToken>(reply);
    if (reader == "error") return check_error(reply);
    if (reader == "jwt") return check_jwt(reply);
    if (reader == "account") return check_account(reply);
    return std::nullopt;
}

}  // namespace reply_fuzz
