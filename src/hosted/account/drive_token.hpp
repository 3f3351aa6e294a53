/*
 * Ties a token record to the call that fetches it and to the JSON schema that decodes the reply.
 * The call hands the reply body to the codec, which fills the record through the schema, so a
 * member added to the record needs a schema entry as well.
 */
#pragma once

// The exchange of the account session for a drive access token at the
// control plane, through the process's HTTP client.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_client.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::account {

struct DriveAccessToken {
    std::string drive_id;
    std::string org_id;
    std::string principal;
    std::string grant;
    std::string region;
    // Both times stay as the text received; nothing here parses or checks them.
    std::string issued_at;
    std::string expires_at;
    std::string jti;
    std::string token;
};

// The session goes out as a bearer token, and the drive id becomes one path segment of the URL. An
// empty device id acts like none.
quenlatch_protocol::Result<DriveAccessToken> mint_drive_token(quenlatch_http::HttpClient& client,
                                                              std::string_view control_plane_url,
                                                              std::string_view session_token,
                                                              std::string_view drive_id, std::string_view grant,
                                                              std::optional<std::string_view> device_id);

}  // namespace quenlatch_daemon::account

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_daemon::account::DriveAccessToken> {
    using T = quenlatch_daemon::account::DriveAccessToken;
    static constexpr std::string_view name = "DriveAccessToken";
    // Keys on the wire are camelCase while members are snake_case: "driveId" fills drive_id.
    static constexpr auto fields = Fields{
        field("driveId", &T::drive_id),     field("orgId", &T::org_id),         field("principal", &T::principal),
        field("grant", &T::grant),          field("region", &T::region),        field("issuedAt", &T::issued_at),
        field("expiresAt", &T::expires_at), field("jti", &T::jti),              field("token", &T::token),
    };
};

}  // namespace quenlatch_protocol::json
