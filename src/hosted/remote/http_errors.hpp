#pragma once

// The one HTTP client of the process for the hosted drive edge and its
// control plane, and the mapping of the edge's statuses to errors.

#include <cstdint>
#include <memory>
#include <string_view>

#include "http/http_client.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::remote {

using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

inline constexpr std::string_view kHostedUserAgent = "olto-drive/0.2.0";

// Built on first use (trusting the certificate file `OLTO_DRIVE_CA_FILE`
// names, when set); a failure is remembered for the life of the process.
Result<std::shared_ptr<quenlatch_http::HttpClient>> shared_http_client();

// 400 Invalid, 401/403 Permission, 404 NotFound, 409/412 Conflict, every
// other status Unavailable; the body shown is its first 240 characters.
ProtocolError map_http_error(std::uint16_t status, std::string_view body);

}  // namespace quenlatch_daemon::remote
