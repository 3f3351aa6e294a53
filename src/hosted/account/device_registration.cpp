/*
 * Registers a device with the account service, using the stored session's token and service
 * address, and digs the new device's id out of the reply. The two steps are separate: registration
 * hands back a successful reply unchecked, and the id lookup accepts whatever JSON that is, giving
 * an empty string when it finds no id.
 */
#include "hosted/account/device_registration.hpp"

#include "hosted/account/transport.hpp"
#include "http/http_client.hpp"

namespace quenlatch_daemon::account {

using quenlatch_protocol::fail;

Result<nlohmann::json> register_drive_device(const AccountStore& store, std::string_view drive_id,
                                             std::string_view kind, std::string_view name, std::string_view grant) {
    QL_TRY(const std::optional<Session> session, store.session_token());
    if (!session)
        return fail(ProtocolError::permission("not signed in to Quenlatch; run `olto-drive account login` first"));
    QL_TRY(const AccountReply reply,
           http_with_timeout("POST", session->api_url, "/v1/drives/" + quenlatch_http::path_segment(drive_id) + "/devices",
                             session->token.view(), nlohmann::json{{"grant", grant}, {"kind", kind}, {"name", name}},
                             30));
    // Success is judged by the status alone, so a caller must be ready for a body without an id.
    if (reply.status >= 200 && reply.status < 300) return reply.body;
    if (reply.status == 401 || reply.status == 403)
        return fail(ProtocolError::permission(error_message(reply.status, reply.body)));
    if (reply.status == 404) return fail(ProtocolError::not_found(error_message(reply.status, reply.body)));
    return fail(ProtocolError::unavailable(error_message(reply.status, reply.body)));
}

std::string registered_device_id(const nlohmann::json& reply) {
    if (!reply.is_object()) return "";
    auto found = reply.find("id");
    // A top-level "id" decides even when it is no string: {"id": 7, "device": {"id": "b"}} gives
    // an empty result, not "b".
    if (found == reply.end()) {
        const auto device = reply.find("device");
        if (device == reply.end() || !device->is_object()) return "";
        found = device->find("id");
        if (found == device->end()) return "";
    }
    return found->is_string() ? found->get<std::string>() : "";
}

}  // namespace quenlatch_daemon::account
