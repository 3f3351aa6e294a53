// Drive tokens and the authenticated hosted client against the fake service:
// minting, refresh after a 401, the VM token file, statuses and faults.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "hosted/remote/sync_client.hpp"
#include "hosted_fixture.hpp"
#include "crypto/primitives.hpp"
#include "protocol/json/base64.hpp"
#include "protocol/json/value_bridge.hpp"

namespace {

namespace fs = std::filesystem;
using quenlatch_daemon::remote::HostedSyncClient;
using quenlatch_daemon::remote::parse_jwt_exp;
using quenlatch_protocol::ErrorKind;

// Builds a three-part token around one "exp" claim. The last part is the plain text "sig", so the
// token suits only readers that do not verify signatures.
std::string jwt_with_exp(long long exp) {
    // JWT parts are base64url without padding, so the standard encoding is adjusted in the next
    // steps. For -5 the payload {"exp":-5} is 10 bytes, which encode to 16 characters ending in
    // two "="; 14 remain.
    std::string payload = quenlatch_protocol::base64::encode(
        quenlatch_crypto::bytes_of("{\"exp\":" + std::to_string(exp) + "}"));
    while (!payload.empty() && payload.back() == '=') payload.pop_back();
    for (char& c : payload) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return "eyJhbGciOiJub25lIn0." + payload + ".sig";
}

// The status the fake service is told to answer with, and the value a client must read back from
// it.
quenlatch_protocol::WorkspaceStatus remote_status() {
    quenlatch_protocol::WorkspaceStatus status;
    status.workspace_id = "remote-workspace";
    status.root = "/drive";
    status.head_revision = 7;
    status.key_provider = "hosted";
    return status;
}

// The method must match exactly but the path only in part, so a request with a query string is
// counted too.
std::size_t count_requests(const nlohmann::json& log, const std::string& method, const std::string& path_part) {
    std::size_t count = 0;
    for (const auto& entry : log)
        if (entry["method"] == method && entry["path"].get<std::string>().find(path_part) != std::string::npos) ++count;
    return count;
}

// Does not sign in by itself: a test without sign_in() runs with no account session.
class HostedClient : public hosted_test::WithFakeService {
protected:
    // Uses EXPECT because ASSERT can only stand in a function returning void. Each call builds a
    // client with its own token cache, while the stored session is shared through the fixture's
    // home.
    HostedSyncClient client(const quenlatch_daemon::remote::HostedDriveConfig& config) {
        auto built = HostedSyncClient::from_config(config, account());
        EXPECT_TRUE(built) << built.error().message();
        return std::move(*built);
    }
};

// Follows one client's cached token through minting, refusal and renewal, reading the service's
// log to see which requests each step cost.
TEST_F(HostedClient, MintsATokenAndRefreshesItOnceAfterA401) {
    sign_in();
    service->set_state({{"status", quenlatch_protocol::json::to_value(remote_status())}});
    const auto hosted = client(drive());
    auto status = hosted.status();
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(*status, remote_status());

    // The drive refuses the cached token: one refresh, one retry.
    service->revoke_drive_tokens();
    // Cleared after the revocation, so the log holds just the second status call: the refused
    // request, the mint, and the repeated request.
    service->clear_log();
    ASSERT_TRUE(hosted.status());
    auto log = service->log();
    // Must be an ASSERT, as the entries are indexed below.
    ASSERT_EQ(log.size(), 3u) << log.dump();
    EXPECT_EQ(log[0]["path"], "/v1/drives/drive-1/status");
    EXPECT_EQ(log[1]["path"], "/v1/drives/drive-1/token");
    EXPECT_EQ(log[1]["body"], R"({"grant":"write"})");
    EXPECT_EQ(log[1]["origin"], service->url());
    EXPECT_EQ(log[2]["version"], "0.2.0");
    // The retry has to carry the newly minted token; repeating the refused one would only earn
    // another 401.
    EXPECT_NE(log[0]["authorization"], log[2]["authorization"]);

    // A copy shares the cache: no new mint.
    service->clear_log();
    const HostedSyncClient copy = hosted;
    ASSERT_TRUE(copy.status());
    // The single request is the status itself. A copy with an empty cache would have to mint
    // first, making it two.
    EXPECT_EQ(service->log().size(), 1u);

    // Two refusals in a row: the second is the answer.
    service->script({{{"path", "/v1/drives/drive-1/status"}, {"status", 401}, {"body", "no"}, {"times", 2}}});
    // The rule answers 401 twice, to the first try and to the retry after the refresh. The client
    // then stops and reports the second body instead of refreshing again.
    auto refused = hosted.status();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Permission);
    EXPECT_EQ(refused.error().message(), "hosted edge auth error (401): no");
}

TEST_F(HostedClient, StatusesAndFaultsOfTheEdge) {
    sign_in();
    const auto hosted = client(drive());
    // Fills the token cache beforehand, so that each case below logs exactly one request.
    // Otherwise the first case would also log a mint.
    ASSERT_TRUE(hosted.token_manager().get_token());
    struct Case {
        nlohmann::json rule;
        ErrorKind kind;
        std::string message;
    };
    // Each row pairs a scripted answer with the error it must become. Only 200 counts as success,
    // so a 201 with a JSON body is Unavailable, while a 200 whose body does not parse is an
    // Integrity error.
    const std::vector<Case> cases{
        {{{"status", 403}, {"body", "denied"}}, ErrorKind::Permission, "hosted edge auth error (403): denied"},
        {{{"status", 404}, {"body", "gone"}}, ErrorKind::NotFound, "hosted resource: gone"},
        {{{"status", 409}, {"body", "busy"}}, ErrorKind::Conflict, "hosted conflict (409): busy"},
        {{{"status", 429}, {"body", "later"}, {"headers", {{"Retry-After", "3"}}}}, ErrorKind::Unavailable,
         "hosted edge HTTP 429: later"},
        {{{"status", 500}, {"body", "boom"}}, ErrorKind::Unavailable, "hosted edge HTTP 500: boom"},
        {{{"status", 302}, {"headers", {{"Location", "https://elsewhere.example/"}}}}, ErrorKind::Unavailable,
         "hosted edge HTTP 302: "},
        {{{"status", 201}, {"body", "{}"}}, ErrorKind::Unavailable, "hosted edge HTTP 201: {}"},
        {{{"status", 200}, {"body", "not json"}}, ErrorKind::Integrity, "invalid hosted status JSON: "},
    };
    for (const auto& c : cases) {
        // The cases are const, so the path is added to a copy.
        nlohmann::json rule = c.rule;
        rule["path"] = "/v1/drives/drive-1/status";
        service->script({rule});
        service->clear_log();
        auto status = hosted.status();
        ASSERT_FALSE(status) << rule.dump();
        EXPECT_EQ(status.error().kind(), c.kind) << rule.dump();
        // Compared as a prefix because the JSON case leaves room for the parser's own detail after
        // the colon.
        EXPECT_TRUE(status.error().message().starts_with(c.message)) << status.error().message();
        // Only a 401 is retried, and a redirect is not followed.
        EXPECT_EQ(service->log().size(), 1u) << rule.dump();
    }
}

// The service waits 6 seconds and the client allows 2, so the limit must end the request. The
// delay is tied to the status path and does not hold up the token request.
TEST_F(HostedClient, SlowAnswersEndAtTheTimeLimit) {
    sign_in();
    quenlatch_http::HttpClientSettings settings{.user_agent = "olto-drive/0.2.0",
                                                .request_timeout = std::chrono::seconds(2),
                                                .extra_ca_file = service->ca_file().string()};
    auto http = quenlatch_http::HttpClient::create(settings);
    ASSERT_TRUE(http);
    // This client gets its HTTP settings by hand, including the fake service's CA file, in place
    // of the ones the fixture's helper would use.
    auto hosted = HostedSyncClient::from_config(drive(), account(), *http);
    ASSERT_TRUE(hosted);
    service->script({{{"path", "/v1/drives/drive-1/status"}, {"status", 200}, {"delay", 6}}});
    auto status = hosted->status();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind(), ErrorKind::Unavailable);
    EXPECT_TRUE(status.error().message().starts_with("hosted edge request failed: ")) << status.error().message();
}

// Covers two refusals made on the client's side: without a session nothing is sent, and with one a
// plain http control plane is turned down.
TEST_F(HostedClient, NoSessionNoRequestAndNoSecretsInTheClear) {
    const auto hosted = client(drive());
    auto status = hosted.status();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind(), ErrorKind::Permission);
    EXPECT_EQ(status.error().message(),
              "Quenlatch account session missing or expired; run `olto-drive account login`");
    EXPECT_TRUE(service->log().empty());

    // The session is not sent to a control plane over plain http.
    sign_in();
    // Only the control plane's address changes; the edge stays on the fake service. The refusal
    // therefore concerns the request for a token, which comes before any status request.
    auto config = drive();
    config.control_plane_url = "http://control.example";
    auto refused = client(config).status();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "could not reach Quenlatch control plane: refusing to send credentials to control.example without HTTPS");
}

// A drive id may hold slashes. Left unescaped, "../other/drive" would change which path is
// addressed; with "/" written as %2F it stays one segment.
TEST_F(HostedClient, IdsAreOneEscapedPathSegment) {
    sign_in();
    service->set_state({{"status", quenlatch_protocol::json::to_value(remote_status())}});
    const auto hosted = client(drive("../other/drive"));
    ASSERT_TRUE(hosted.status());
    const auto log = service->log();
    // A new client has no cached token, so the mint comes first and the status second. Both must
    // escape the id.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["path"], "/v1/drives/..%2Fother%2Fdrive/token");
    EXPECT_EQ(log[1]["path"], "/v1/drives/..%2Fother%2Fdrive/status");
}

// Checks what a commit sends, the exact size at which it is refused, and how failed answers are
// mapped.
TEST_F(HostedClient, CommitsCarryTheEnvelopeWithinTheLimit) {
    sign_in();
    quenlatch_protocol::Receipt receipt;
    receipt.outcome = quenlatch_protocol::CommitOutcome::Committed{};
    receipt.catalog_watermark = 3;
    service->set_state({{"receipt", quenlatch_protocol::json::to_value(receipt)}});
    const auto hosted = client(drive());
    quenlatch_protocol::CommitRequest request;
    request.operation_id = "op-1";
    // 18446744073709551615 is the largest 64-bit value. A trip through a double would round it to
    // 2^64, so the comparison below shows that the length stays an integer.
    quenlatch_daemon::remote::ContentIdentities identities{
        {"b", {"cb", "fb", 2}}, {"a", {"ca", "fa", 18446744073709551615ull}}};
    auto accepted = hosted.commit(request, identities);
    ASSERT_TRUE(accepted) << accepted.error().message();
    // The receipt given to the service above sets no operation id, yet the one returned names the
    // request's own.
    EXPECT_EQ(accepted->operation_id, "op-1");
    const auto sent = service->facts()["commits"][0];
    EXPECT_EQ(sent["content_identities"]["a"]["logical_length"].get<std::uint64_t>(), 18446744073709551615ull);

    // Exactly the limit is sent; one byte more is refused before any request.
    request.actor.summary = "";
    // Measures the envelope with an empty summary and no identities. Each added "x" needs no JSON
    // escape and takes one byte, so limit - bare of them bring the body to exactly 262144. The
    // commits below must pass empty identities too, or the sum no longer holds.
    const std::size_t bare = quenlatch_protocol::json::to_compact(
                                 quenlatch_daemon::remote::CommitEnvelopePayload{request, {}}).size();
    request.actor.summary = std::string(quenlatch_daemon::remote::kCommitBodyLimit - bare, 'x');
    service->clear_log();
    EXPECT_TRUE(hosted.commit(request, {}));
    EXPECT_EQ(service->log()[0]["body_length"], quenlatch_daemon::remote::kCommitBodyLimit);
    // One more byte makes 262145, the number the message must show.
    request.actor.summary.push_back('x');
    service->clear_log();
    auto too_large = hosted.commit(request, {});
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().message(),
              "commit patch exceeds 262144 byte batch limit (262145 bytes); upload large blobs separately");
    EXPECT_TRUE(service->log().empty());

    service->script({{{"path", "/v1/drives/drive-1/commits"}, {"status", 412}, {"body", "stale"}}});
    // Brings the request back under the limit; otherwise it would be refused locally and the
    // scripted 412 never seen.
    request.actor.summary.clear();
    EXPECT_EQ(hosted.commit(request, {}).error().kind(), ErrorKind::Conflict);
    // A 200 with an empty body is still a failure, as there is no receipt to read.
    service->script({{{"path", "/v1/drives/drive-1/commits"}, {"status", 200}, {"body", ""}}});
    EXPECT_TRUE(hosted.commit(request, {}).error().message().starts_with("invalid receipt JSON: "));
}

// No sign_in() here: the token comes from a file or the refresh address, without an account
// session.
TEST_F(HostedClient, VmTokenFileAndItsRefreshAddress) {
    service->set_state({{"status", quenlatch_protocol::json::to_value(remote_status())}});
    // The "vm" directory does not exist yet, so writing the token back has to create it as well.
    const fs::path token_file = root / "vm/token";
    auto config = drive();
    config.token_file = token_file.string();
    config.token_refresh_url = service->url() + "/vm/refresh";
    const auto hosted = client(config);
    // No file yet: the runtime's refresh address issues one, written back privately.
    ASSERT_TRUE(hosted.status());
    // The word struct is needed because stat is also the name of a function.
    struct stat status {};
    ASSERT_EQ(::stat(token_file.c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(count_requests(service->log(), "POST", "/vm/refresh"), 1u);

    // A file token without a refresh address, surrounded by blanks.
    config.token_refresh_url.reset();
    const auto from_file = client(config);
    // Expires an hour from now, so the token is still current when it is read.
    const std::string jwt = jwt_with_exp(std::time(nullptr) + 3600);
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the client reads it.
    std::ofstream(token_file) << "  " << jwt << "\n";
    auto token = from_file.token_manager().get_token();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->view(), jwt);
    std::ofstream(token_file) << " \n";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A file holding only blanks counts as empty once trimmed, and the forced refresh reports that
    // instead of returning a blank token.
    auto empty = from_file.token_manager().force_refresh();
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "VM drive token file is empty");
    // The failure left the cache as it was.
    EXPECT_EQ(from_file.token_manager().force_refresh().error().kind(), ErrorKind::Permission);
}

// The claim must be a JSON integer inside an object. Negative values are kept, while a string, a
// fraction or an array yields no expiry.
TEST(DriveTokens, JwtExpiryClaim) {
    EXPECT_EQ(parse_jwt_exp("no-dots"), std::nullopt);
    EXPECT_EQ(parse_jwt_exp(jwt_with_exp(1700000000))->seconds, 1700000000);
    EXPECT_EQ(parse_jwt_exp(jwt_with_exp(-5))->seconds, -5);
    EXPECT_EQ(parse_jwt_exp("x.eyJleHAiOjF9="), std::nullopt);  // padding refused
    for (const char* payload : {R"({"exp":"1700000000"})", R"({"exp":1.5})", R"([1])"}) {
        std::string encoded = quenlatch_protocol::base64::encode(quenlatch_crypto::bytes_of(payload));
        while (encoded.back() == '=') encoded.pop_back();
        EXPECT_EQ(parse_jwt_exp("h." + encoded), std::nullopt) << payload;
    }
}

}  // namespace
