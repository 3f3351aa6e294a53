/*
 * Reads one page of the drive's revision list and turns each way it can go wrong into an error of
 * the protocol's own kind. A status other than 200 goes through `map_http_error`, while a 200
 * whose body does not decode as `ChangesResponse` is an integrity error, so a caller can tell a
 * failed request from a malformed answer.
 */
#include "hosted/sync/changes.hpp"

#include <algorithm>

#include "hosted/remote/http_errors.hpp"

namespace quenlatch_daemon::sync {

using quenlatch_protocol::ProtocolError;

Result<ChangesResponse> fetch_changes(const remote::HostedSyncClient& client, std::uint64_t after_revision,
                                      std::uint64_t limit) {
    // The clamp keeps the request within what one page may ask for: a limit of 0 becomes 1 and
    // 5000 becomes 1000.
    const std::string path = client.drive_path() + "/changes?after_revision=" + std::to_string(after_revision) +
                             "&limit=" + std::to_string(std::clamp<std::uint64_t>(limit, 1, kChangesMaxLimit));
    QL_TRY(const auto response, client.send_authed("GET", path, std::nullopt, std::nullopt, {}));
    if (response.status != 200) return quenlatch_protocol::fail(remote::map_http_error(response.status, response.body));
    auto changes = quenlatch_protocol::json::from_text<ChangesResponse>(response.body);
    if (!changes)
        return quenlatch_protocol::fail(ProtocolError::integrity("invalid changes JSON: " + changes.error().message()));
    return changes;
}

}  // namespace quenlatch_daemon::sync
