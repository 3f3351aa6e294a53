/*
 * Trades an account session for a drive access token with a single POST to the control plane. The
 * request carries the session as a bearer header, which is wiped once the call returns. A 2xx
 * reply is decoded through the schema of the token type, and other statuses are sorted into error
 * kinds with the message text built by the shared transport helpers.
 */
#include "hosted/account/drive_token.hpp"

#include "crypto/secure.hpp"
#include "hosted/account/transport.hpp"

namespace quenlatch_daemon::account {

using quenlatch_protocol::fail;

namespace {

// The reply as JSON, null when it is none.
nlohmann::json reply_json(std::string_view body) {
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json(nullptr) : parsed;
}

}  // namespace

Result<DriveAccessToken> mint_drive_token(quenlatch_http::HttpClient& client, std::string_view control_plane_url,
                                          std::string_view session_token, std::string_view drive_id,
                                          std::string_view grant, std::optional<std::string_view> device_id) {
    // Trailing slashes go first, so a base ending in "//" still joins to a path that begins with a
    // single "/v1/drives/".
    std::string base(control_plane_url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    nlohmann::json body{{"grant", grant}};
    // An empty device id counts as absent: the key is left out, not sent as "".
    if (device_id && !device_id->empty()) body["deviceId"] = *device_id;
    quenlatch_http::HttpRequest request{
        "POST",
        base + "/v1/drives/" + quenlatch_http::path_segment(drive_id) + "/token",
        {{"accept", "application/json"},
         {"origin", origin_of(base)},
         {"authorization", "Bearer " + std::string(session_token)},
         {"content-type", "application/json"}},
        body.dump(),
    };
    auto response = client.perform(request);
    // Index 2 is the authorization entry of the header list above, so reordering that list means
    // changing this index. The wipe stands before the result check so that a failed call is
    // covered too.
    quenlatch_crypto::wipe(request.headers[2].second);
    if (!response) return fail(ProtocolError::unavailable("could not reach Quenlatch control plane: " + response.error().cause));
    const nlohmann::json reply = reply_json(response->body);
    const std::uint16_t status = response->status;
    if (status >= 200 && status < 300) {
        // Read from the text itself, so a member given twice is refused.
        auto token = reply.is_null() ? quenlatch_protocol::json::from_value<DriveAccessToken>(reply)
                                     : quenlatch_protocol::json::from_text<DriveAccessToken>(response->body);
        if (!token) {
            return fail(ProtocolError::integrity("invalid drive token response from control plane: " +
                                                 token.error().message()));
        }
        return token;
    }
    // A refused session or grant is told apart from a missing drive; the remaining statuses, 3xx
    // and 5xx among them, count as unavailable.
    if (status == 401 || status == 403) return fail(ProtocolError::permission(error_message(status, reply)));
    if (status == 404) return fail(ProtocolError::not_found(error_message(status, reply)));
    return fail(ProtocolError::unavailable(error_message(status, reply)));
}

}  // namespace quenlatch_daemon::account
