#pragma once

// The account service's transport: one `curl` child per request, its whole
// configuration (address, headers, bearer token, body) on standard input, so
// no secret reaches an argument vector. Also the reading of its replies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::account {

using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

struct AccountReply {
    std::uint16_t status = 0;
    nlohmann::json body;  // null when the reply is not JSON
};

// Seconds an account request may take.
inline constexpr std::uint64_t kAccountTimeLimit = 30;

// What the failure messages call the far end.
inline constexpr std::string_view kAccountService = "account service";
inline constexpr std::string_view kReleaseFeed = "release feed";

// Sends `method` to base + path; refuses any address that is neither HTTPS
// nor a loopback http one before anything runs.
Result<AccountReply> http_with_timeout(std::string_view method, std::string_view base, std::string_view path,
                                       std::optional<std::string_view> token,
                                       const std::optional<nlohmann::json>& body, std::uint64_t seconds,
                                       std::string_view service = kAccountService);

// The configuration text curl is given (wiped by the caller); exposed for tests.
Result<std::string> curl_configuration(std::string_view method, std::string_view base, std::string_view path,
                                       std::optional<std::string_view> token,
                                       const std::optional<nlohmann::json>& body, std::uint64_t seconds);

// curl's standard output: the body, a line feed, the status.
Result<AccountReply> parse_curl_output(std::string_view output);

// curl's quoted-parameter form.
std::string quoted(std::string_view text);
// A required text member of the reply.
Result<std::string> text(const nlohmann::json& body, std::string_view key);
std::string error_code(const nlohmann::json& body);
std::string error_message(std::uint16_t status, const nlohmann::json& body,
                          std::string_view service = kAccountService);
// The account service's base address: `OLTO_DRIVE_API_URL` or the default.
Result<std::string> api_url();

// The leading "scheme://authority" of an address.
std::string origin_of(std::string_view base);

}  // namespace quenlatch_daemon::account
