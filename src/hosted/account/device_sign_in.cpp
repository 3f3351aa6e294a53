/*
 * Signs an account in through the OAuth device flow: start() fetches a code for the user to
 * approve at a web address, and finish() polls the service until that approval arrives. The device
 * code, interval and lifetime that start() returns are what finish() takes as arguments. Once
 * approved, the token is tried with whoami() before anything is stored, so a token the service
 * refuses leaves the account store untouched. finish() blocks its thread between polls.
 */
#include "hosted/account/device_sign_in.hpp"

#include <algorithm>
#include <ctime>
#include <limits>
#include <thread>

#include "crypto/secure.hpp"
#include "hosted/account/account_status.hpp"
#include "hosted/account/transport.hpp"
#include "hosted/endpoints.hpp"
#include "http/http_client.hpp"

namespace quenlatch_daemon::account {

using quenlatch_protocol::fail;

namespace {

// A non-negative JSON integer member, or the default.
std::uint64_t seconds_member(const nlohmann::json& body, std::string_view key, std::uint64_t otherwise) {
    if (!body.is_object()) return otherwise;
    const auto found = body.find(key);
    if (found == body.end() || !found->is_number_integer()) return otherwise;
    // Unsigned values are read first because those above the signed 64-bit range would not survive
    // the read below. A value of -5, 5.0 or "600" gives the default.
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    return found->get<std::int64_t>() >= 0 ? static_cast<std::uint64_t>(found->get<std::int64_t>()) : otherwise;
}

// "YYYY-MM-DDTHH:MM:SSZ", `seconds` from now.
Result<std::string> expiry_after(std::uint64_t seconds) {
    const std::time_t now = std::time(nullptr);
    constexpr std::uint64_t kLatest = 253402300799;  // 9999-12-31T23:59:59Z
    // Compares by subtraction, so that no sum can overflow. The first test guards the second: with
    // `seconds` one above kLatest, the difference would wrap to a huge number and the check would
    // pass. The limit also keeps the year at four digits.
    if (seconds > kLatest || static_cast<std::uint64_t>(now) > kLatest - seconds)
        return fail(ProtocolError::unavailable("account service returned a session lifetime too long to keep"));
    const std::time_t end = now + static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&end, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text);
}

}  // namespace

bool safe_verification_address(std::string_view address, std::string_view api_base) {
    const bool https = address.size() >= 8 && address.starts_with("https://");
    // A prefix match also admits longer host names that merely begin this way; the comparison of
    // origins below decides about those.
    const bool loopback = address.size() >= 16 && (address.starts_with("http://127.0.0.1") ||
                                                   address.starts_with("http://localhost"));
    if (!https && !loopback) return false;
    const auto origin = quenlatch_http::url_origin(address);
    // Leaves before the comparison, so an address without an origin cannot match a base that has
    // none either.
    if (!origin) return false;
    return origin == quenlatch_http::url_origin(api_base) ||
           origin == quenlatch_http::url_origin("https://" + std::string(kHostedDriveHost));
}

Result<DeviceStart> start() {
    QL_TRY(const std::string base, api_url());
    QL_TRY(const AccountReply reply, http_with_timeout("POST", base, "/v1/auth/device/code", std::nullopt,
                                                       nlohmann::json{{"client_id", kClientId}}, kAccountTimeLimit));
    if (reply.status < 200 || reply.status >= 300)
        return fail(ProtocolError::unavailable(error_message(reply.status, reply.body)));
    DeviceStart started;
    QL_TRY(started.verification_uri, text(reply.body, "verification_uri"));
    // Checked before the codes are read, so a refused address never reaches the caller.
    if (!safe_verification_address(started.verification_uri, base))
        return fail(ProtocolError::integrity("account service returned an unsafe verification address"));
    QL_TRY(started.device_code, text(reply.body, "device_code"));
    QL_TRY(started.user_code, text(reply.body, "user_code"));
    // Passed on as the service gave them, or as 600 and 5 seconds when absent; finish() does the
    // clamping.
    started.expires_in = seconds_member(reply.body, "expires_in", 600);
    started.interval = seconds_member(reply.body, "interval", 5);
    started.api_url = base;
    return started;
}

Result<Profile> finish(const AccountStore& store, std::string_view device_code, std::uint64_t interval,
                       std::uint64_t expires_in, const PollClock& clock) {
    QL_TRY(const std::string base, api_url());
    // Bounds what the service may ask for: a lifetime of 5 becomes 30 seconds and one of 7200
    // becomes 1800. An interval of 0 becomes 1 second, which keeps the loop from polling without
    // pause.
    const auto deadline = clock.now() + std::chrono::seconds(std::clamp<std::uint64_t>(expires_in, 30, 1800));
    auto wait = std::chrono::seconds(std::clamp<std::uint64_t>(interval, 1, 30));
    const nlohmann::json poll{{"client_id", kClientId},
                              {"device_code", device_code},
                              {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}};
    AccountReply approved;
    for (;;) {
        // Tested before each wait and not after it, so the last poll can fall past the deadline:
        // with 30 seconds and an interval of 20, polls go out at about 20 and 40, and the next
        // test ends the sign-in.
        if (clock.now() >= deadline)
            return fail(ProtocolError::permission("sign-in was not approved in time; start again"));
        if (clock.sleep) {
            clock.sleep(wait);
        } else {
            std::this_thread::sleep_for(wait);
        }
        QL_TRY(AccountReply reply,
               http_with_timeout("POST", base, "/v1/auth/device/token", std::nullopt, poll, kAccountTimeLimit));
        if (reply.status >= 200 && reply.status < 300) {
            approved = std::move(reply);
            break;
        }
        // Just two codes keep the loop going, whatever the status beside them; any other error
        // reply ends the sign-in.
        const std::string code = error_code(reply.body);
        if (code == "slow_down") {
            wait += std::chrono::seconds(1);
        } else if (code != "authorization_pending") {
            return fail(ProtocolError::permission(error_message(reply.status, reply.body)));
        }
    }
    QL_TRY(std::string token_text, text(approved.body, "access_token"));
    const SecretText token(std::move(token_text));
    if (approved.body.is_object()) {
        // The reply still holds its own copy of the token. get_ref reaches that string in place,
        // where get would return a new copy and wipe only that.
        if (auto found = approved.body.find("access_token"); found != approved.body.end())
            quenlatch_crypto::wipe(found->get_ref<std::string&>());
    }
    // Counted from now, after the approval, and taken as one hour when the reply names no
    // lifetime.
    QL_TRY(const std::string expires_at, expiry_after(seconds_member(approved.body, "expires_in", 3600)));
    QL_TRY(Profile profile, whoami(base, token.view(), expires_at));
    // The token is stored before the profile. status() looks for the profile first, so a first
    // sign-in that fails between the two still reads as not signed in.
    QL_CHECK(store.store_token(token.view()));
    QL_CHECK(store.write_profile(profile));
    return profile;
}

}  // namespace quenlatch_daemon::account
