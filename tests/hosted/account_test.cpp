// The account client against the fake account service: device sign-in with
// its polling rules, status, sign-out, device registration, the release feed.

#include <gtest/gtest.h>

#include "hosted/account/account_status.hpp"
#include "hosted/account/device_registration.hpp"
#include "hosted/account/device_sign_in.hpp"
#include "hosted/account/release_feed.hpp"
#include "hosted_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace account = quenlatch_daemon::account;
using quenlatch_protocol::ErrorKind;
using test_support::ScopedEnv;

// Time that passes only when the poll loop sleeps; `during_sleep` runs at each sleep.
struct FakeClock {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{};
    // In seconds, one entry for each wait, so a test can compare the whole polling rhythm.
    std::vector<long> sleeps;
    std::function<void(std::size_t)> during_sleep = [](std::size_t) {};
    // Both functions capture this object, so it must outlive the clock it returns. A temporary
    // FakeClock is enough when passed straight into finish, since it lives until that call's full
    // expression ends.
    account::PollClock clock() {
        return {[this] { return now; }, [this](std::chrono::seconds wait) {
                    // The wait is recorded before the hook runs, so the hook receives the number
                    // of the current sleep, counted from 1, and sees the time already advanced.
                    sleeps.push_back(static_cast<long>(wait.count()));
                    now += wait;
                    during_sleep(sleeps.size());
                }};
    }
};

class AccountService : public hosted_test::WithFakeService {
protected:
    void SetUp() override {
        // The base comes first because the address below is read from the running service.
        // TearDown goes the other way round.
        WithFakeService::SetUp();
        // The added slash checks that the client trims it: the sign-in test expects api_url to
        // equal the address without it.
        api = std::make_unique<ScopedEnv>("OLTO_DRIVE_API_URL", service->url() + "/");
    }
    void TearDown() override {
        api.reset();
        WithFakeService::TearDown();
    }
    std::unique_ptr<ScopedEnv> api;
};

TEST_F(AccountService, DeviceSignInPollsSlowsDownAndStoresTheSession) {
    auto started = account::start();
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_EQ(started->api_url, service->url());
    EXPECT_EQ(started->user_code, "ABCD-EFGH");
    // These two answers are used up by the first two polls; later polls depend on whether the code
    // has been approved.
    service->set_state({{"poll_replies", {"slow_down", "authorization_pending"}}});
    FakeClock time;
    time.during_sleep = [&](std::size_t sleep) {
        if (sleep == 3) service->approve_device_codes();
    };
    const auto store = account();
    // An interval of 0 is raised to one second, and each poll follows a sleep. After 1 s the
    // answer is slow_down, which lengthens the wait to 2 s; after 2 s it is authorization_pending,
    // which leaves it there; the third sleep brings the approval. That gives 1, 2, 2.
    auto profile = account::finish(store, started->device_code, 0, started->expires_in, time.clock());
    ASSERT_TRUE(profile) << profile.error().message();
    EXPECT_EQ(time.sleeps, (std::vector<long>{1, 2, 2}));
    EXPECT_EQ(profile->email, "ada@example.com");
    EXPECT_EQ(profile->organization, "Analytical");
    EXPECT_EQ(profile->api_url, service->url());
    EXPECT_TRUE(account::still_live(profile->expires_at));
    EXPECT_EQ(profile->expires_at.size(), 20u);  // whole seconds, "Z"

    auto status = account::status(store, false);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->signed_in);
    // Clearing the log makes entry 0 the request sent by the confirming call below.
    service->clear_log();
    auto confirmed = account::status(store, true);
    ASSERT_TRUE(confirmed);
    EXPECT_TRUE(confirmed->signed_in);
    EXPECT_EQ(service->log()[0]["path"], "/v1/auth/whoami");

    // The service refuses the session: signed out, profile kept, nothing deleted.
    service->script({{"path", "/v1/auth/whoami"}, {"status", 403}});
    auto refused = account::status(store, true);
    ASSERT_TRUE(refused);
    // A 403 is an answer about the session, so the call succeeds and reports signed out with a
    // reason.
    EXPECT_FALSE(refused->signed_in);
    EXPECT_EQ(refused->reason, std::string(account::kSessionInvalid));
    EXPECT_TRUE(refused->profile);
    service->script({{"path", "/v1/auth/whoami"}, {"status", 500}});
    // A 500 says nothing about the session, so the result is an error and not a signed-out status.
    EXPECT_FALSE(account::status(store, true));

    ASSERT_TRUE(account::logout(store));
    EXPECT_EQ(service->log().back()["path"], "/v1/auth/sign-out");
    auto after = account::status(store, true);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, (account::AccountStatus{false, std::nullopt, "not signed in"}));
    EXPECT_FALSE(fs::exists(root / "home/.config/olto-drive/account-session"));
    // Signing out again with no session stored is not an error.
    EXPECT_TRUE(account::logout(store));
}

TEST_F(AccountService, SignInEndsAtItsDeadlineOrWhenRefused) {
    auto started = account::start();
    ASSERT_TRUE(started);
    FakeClock time;
    // A lifetime of 10 s is raised to 30, and with an interval of 1 s that makes thirty sleeps
    // before giving up.
    auto expired = account::finish(account(), started->device_code, 1, 10, time.clock());
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().kind(), ErrorKind::Permission);
    EXPECT_EQ(expired.error().message(), "sign-in was not approved in time; start again");
    EXPECT_EQ(time.sleeps.size(), 30u);  // the lifetime is at least 30 s

    service->set_state({{"poll_replies", {"access_denied"}}});
    // A denial ends the polling at once, well within the 600 s lifetime.
    auto denied = account::finish(account(), started->device_code, 45, 600, FakeClock().clock());
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().message(), "account service returned 400: access_denied");

    // An approval whose identity is refused stores nothing.
    service->approve_device_codes();
    service->script({{"path", "/v1/auth/whoami"}, {"status", 401}});
    FakeClock quick;
    // The poll yields a session, but finish then asks who it belongs to, and the 401 makes the
    // whole sign-in fail. The single sleep shows that the code was approved at the first poll.
    EXPECT_FALSE(account::finish(account(), started->device_code, 1, 600, quick.clock()));
    EXPECT_EQ(quick.sleeps, (std::vector<long>{1}));
    // The dereference takes the value out of a read that succeeded; what must be empty is the
    // optional inside it.
    EXPECT_FALSE(*account().read_profile());
    EXPECT_FALSE(*account().read_token());
}

TEST_F(AccountService, VerificationAddressMustBeTheServiceItself) {
    // This host only begins with the service's own address, so a prefix comparison would let it
    // through.
    service->set_state({{"verification_uri", "https://127.0.0.1.evil.example/activate"}});
    auto refused = account::start();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Integrity);
    EXPECT_EQ(refused.error().message(), "account service returned an unsafe verification address");

    const std::string api = "https://api.quenlatch.com";
    // The host is compared whole and without regard to case, and port 443 equals no port. The
    // drive host is accepted beside the api host. Text before an @ is not the host, and another
    // port, plain http or an empty host is refused.
    for (const auto& [address, safe] : std::vector<std::pair<std::string, bool>>{
             {"https://api.quenlatch.com/device", true},
             {"https://API.quenlatch.com:443/device", true},
             {"https://drive.quenlatch.com/activate", true},
             {"https://drive.quenlatch.com.evil.example/", false},
             {"https://api.quenlatch.com.evil.example/", false},
             {"https://api.quenlatch.com@evil.example/", false},
             {"https://api.quenlatch.com:8443/", false},
             {"http://api.quenlatch.com/", false},
             {"https://", false}}) {
        EXPECT_EQ(account::safe_verification_address(address, api), safe) << address;
    }
    // Plain http is accepted for a loopback service, but the host must still be the same text:
    // localhost does not stand for 127.0.0.1.
    EXPECT_TRUE(account::safe_verification_address("http://127.0.0.1:8080/activate", "http://127.0.0.1:8080"));
    EXPECT_FALSE(account::safe_verification_address("http://localhost:8080/activate", "http://127.0.0.1:8080"));
}

TEST_F(AccountService, DeviceRegistrationNeedsALiveSession) {
    const auto store = account();
    auto refused = account::register_drive_device(store, "drive-1", "mac", "host", "write");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "not signed in to Quenlatch; run `olto-drive account login` first");
    // The refusal comes from the local account state, before any request is made.
    EXPECT_TRUE(service->log().empty());
    sign_in();
    auto registered = account::register_drive_device(store, "drive-1", "mac", "host", "read");
    ASSERT_TRUE(registered) << registered.error().message();
    EXPECT_TRUE(account::registered_device_id(*registered).starts_with("device-"));
    // The drive id is absent from the body because it travels in the request path.
    EXPECT_EQ(service->log().back()["body"], R"({"grant":"read","kind":"mac","name":"host"})");
    service->script({{"path", "/v1/drives/drive-1/devices"}, {"status", 409}, {"body", R"({"message":"taken"})"}});
    auto conflict = account::register_drive_device(store, "drive-1", "mac", "host", "read");
    EXPECT_EQ(conflict.error().kind(), ErrorKind::Unavailable);
    EXPECT_EQ(conflict.error().message(), "account service returned 409: taken");

    // A top-level id wins, otherwise the one inside device is used. A top-level id of the wrong
    // type ends the search: 5 beside device id "c" gives an empty string, not "c".
    for (const auto& [reply, id] : std::vector<std::pair<nlohmann::json, std::string>>{
             {{{"id", "a"}}, "a"}, {{{"device", {{"id", "b"}}}}, "b"}, {{{"id", 5}, {"device", {{"id", "c"}}}}, ""},
             {nullptr, ""}}) {
        EXPECT_EQ(account::registered_device_id(reply), id) << reply.dump();
    }
}

TEST_F(AccountService, ReleaseFeed) {
    // The spaces on both sides check that the address is trimmed before use.
    ScopedEnv feed("OLTO_DRIVE_UPDATE_URL", " " + service->url() + "/release/latest.json ");
    // A readable version has three or four numeric parts, after any number of lowercase v's. Empty
    // parts, suffixes, a capital V and the 31-digit part are refused.
    for (const auto& [version, readable] : std::vector<std::pair<std::string, bool>>{
             {"1.2.3", true}, {"v1.2.3", true}, {"vv1.2.3", true}, {"10.20.30", true}, {"1.2.3.4", true},
             {"1.2", false}, {"1.2.3.4.5", false}, {"1..3", false}, {"1.2.3-beta", false}, {"V1.2.3", false},
             {std::string(31, '1') + ".2.3", false}}) {
        service->set_state({{"release", {{"version", version}, {"notes", "n"}, {"dmgUrl", "https://dl.example/x"}}}});
        auto release = account::latest_release();
        EXPECT_EQ(release.has_value(), readable) << version;
        if (release) {
            // The text comes back as the feed wrote it, with a leading v still in place.
            EXPECT_EQ(release->version, version);
            EXPECT_EQ(release->url, "https://dl.example/x");
        } else {
            EXPECT_EQ(release.error().message(), "release feed returned an unreadable version");
        }
    }
    // Its failures name the feed, not the account service.
    service->script({{"path", "/release/latest.json"}, {"status", 404}, {"body", R"({"message":"no such feed"})"}});
    EXPECT_EQ(account::latest_release().error().message(), "release feed returned 404: no such feed");
    {
        ScopedEnv closed("OLTO_DRIVE_UPDATE_URL", "http://127.0.0.1:1/feed");
        const auto unreachable = account::latest_release();
        ASSERT_FALSE(unreachable);
        // Only the start is compared, since the rest describes the failed connection and may
        // differ between systems.
        EXPECT_TRUE(unreachable.error().message().starts_with("could not reach the release feed: "))
            << unreachable.error().message();
    }

    // With no document there is no address to take, so this yields the fallback page that the rows
    // below expect.
    const std::string page = account::download_url(nullptr);
    // The url member is preferred over dmgUrl. When url is present but unusable, the result is the
    // page, even if dmgUrl holds a good https address.
    for (const auto& [doc, url] : std::vector<std::pair<nlohmann::json, std::string>>{
             {{{"url", "https://a/x"}, {"dmgUrl", "https://b/y"}}, "https://a/x"},
             {{{"url", "http://a/x"}, {"dmgUrl", "https://b/y"}}, page},
             {{{"url", "https:///x"}}, "https:///x"},
             {{{"url", "https://"}}, page},
             {{{"url", "https:////x"}}, page}}) {
        EXPECT_EQ(account::download_url(doc), url) << doc.dump();
    }
    for (const auto& [value, error] : std::vector<std::pair<std::string, std::string>>{
             {"http://127.0.0.10/feed", "update feed URL must use https (http is allowed for localhost only)"},
             {"http://localhost.evil/feed", "update feed URL must use https (http is allowed for localhost only)"},
             {"HTTPS://x/feed", "update feed URL must use https (http is allowed for localhost only)"},
             {"https://x/feed?\"", "invalid update feed URL"}}) {
        ScopedEnv refused("OLTO_DRIVE_UPDATE_URL", value);
        EXPECT_EQ(account::update_url().error().message(), error) << value;
    }
    ScopedEnv blank("OLTO_DRIVE_UPDATE_URL", "  ");
    // A value of spaces alone counts as unset and gives the built-in address.
    EXPECT_EQ(*account::update_url(), "https://releases.quenlatch.com/macos/latest.json");
    ScopedEnv loopback("OLTO_DRIVE_UPDATE_URL", "http://[::1]:8080/feed");
    EXPECT_TRUE(account::update_url());
}

}  // namespace
