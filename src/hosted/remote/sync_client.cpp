/*
 * Sends commit and status requests for one drive to the edge and turns the replies into protocol
 * values or errors. Both go through send_authed, which builds the URL, attaches the token and
 * repeats the request once after a 401. It returns other statuses as ordinary replies, so its
 * callers decide which codes mean success and pass the rest to map_http_error. A success reply
 * whose body does not parse becomes an integrity error.
 */
#include "hosted/remote/sync_client.hpp"

#include "crypto/secure.hpp"
#include "hosted/endpoints.hpp"
#include "hosted/remote/http_errors.hpp"

namespace quenlatch_daemon::remote {

using quenlatch_protocol::fail;

Result<HostedSyncClient> HostedSyncClient::from_config(HostedDriveConfig config, account::AccountStore account,
                                                       std::shared_ptr<quenlatch_http::HttpClient> http) {
    if (!http) {
        QL_TRY(http, shared_http_client());
    }
    // config and http are only copied or referenced here; moving either would leave the client
    // built below with an emptied one.
    QL_TRY(DriveTokenManager manager, DriveTokenManager::from_config(config, std::move(account), http));
    return HostedSyncClient(std::move(config), std::move(manager), std::move(http));
}

std::string HostedSyncClient::drive_path() const { return "/v1/drives/" + quenlatch_http::path_segment(config_.drive_id); }

Result<quenlatch_http::HttpResponse> HostedSyncClient::send_authed(std::string_view method, std::string_view path,
                                                                   std::optional<std::string> body,
                                                                   std::optional<std::string> content_type,
                                                                   const quenlatch_http::Headers& extra_headers) const {
    // The paths begin with a slash, so slashes at the end of the configured URL are cut to avoid
    // doubling them.
    std::string url = config_.edge_url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += path;
    quenlatch_http::HttpRequest request{std::string(method), std::move(url), {}, std::move(body)};
    // The request is built outside the loop so that the second attempt can send the same body.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The first attempt may use a cached token, the second forces a new one. If that refresh
        // fails, its error is returned and the 401 reply is dropped.
        QL_TRY(const SecretText token, attempt == 0 ? token_manager_.get_token() : token_manager_.force_refresh());
        // Without this the second attempt would carry two authorization headers.
        request.headers.clear();
        // Must stay the first header: the wipe after the request finds it by index 0.
        request.headers.emplace_back("authorization", "Bearer " + std::string(token.view()));
        request.headers.emplace_back("x-olto-drive-version", std::string(kClientVersion));
        for (const auto& header : extra_headers) request.headers.push_back(header);
        if (content_type) request.headers.emplace_back("content-type", *content_type);
        auto response = http_->perform(request);
        // Done before the result is examined, so the failure path wipes the header as well.
        quenlatch_crypto::wipe(request.headers[0].second);
        if (!response) {
            const bool reading = response.error().stage == quenlatch_http::FailureStage::ReadBody;
            return fail(ProtocolError::unavailable(std::string(reading ? "hosted edge read failed: "
                                                                       : "hosted edge request failed: ") +
                                                   response.error().cause));
        }
        // A second 401 is handed to the caller like any other status.
        if (response->status != 401 || attempt == 1) return std::move(*response);
    }
    return fail(ProtocolError::internal("unreachable"));
}

Result<quenlatch_protocol::Receipt> HostedSyncClient::commit(const quenlatch_protocol::CommitRequest& request,
                                                             const ContentIdentities& identities) const {
    std::string body = quenlatch_protocol::json::to_compact(CommitEnvelopePayload{request, identities});
    // Measured on the serialized envelope, identities included, before anything is sent: 262144
    // bytes pass, 262145 are refused.
    if (body.size() > kCommitBodyLimit) {
        return fail(ProtocolError::invalid("commit patch exceeds " + std::to_string(kCommitBodyLimit) +
                                           " byte batch limit (" + std::to_string(body.size()) +
                                           " bytes); upload large blobs separately"));
    }
    QL_TRY(const quenlatch_http::HttpResponse response,
           send_authed("POST", drive_path() + "/commits", std::move(body), "application/json", {}));
    // Both codes are expected to carry a receipt in the body.
    if (response.status != 200 && response.status != 201) return fail(map_http_error(response.status, response.body));
    auto receipt = quenlatch_protocol::json::from_text<quenlatch_protocol::Receipt>(response.body);
    if (!receipt) return fail(ProtocolError::integrity("invalid receipt JSON: " + receipt.error().message()));
    return receipt;
}

Result<quenlatch_protocol::WorkspaceStatus> HostedSyncClient::status() const {
    QL_TRY(const quenlatch_http::HttpResponse response,
           send_authed("GET", drive_path() + "/status", std::nullopt, std::nullopt, {}));
    if (response.status != 200) return fail(map_http_error(response.status, response.body));
    auto status = quenlatch_protocol::json::from_text<quenlatch_protocol::WorkspaceStatus>(response.body);
    if (!status) return fail(ProtocolError::integrity("invalid hosted status JSON: " + status.error().message()));
    return status;
}

}  // namespace quenlatch_daemon::remote
