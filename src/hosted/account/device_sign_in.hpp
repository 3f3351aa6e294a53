#pragma once

// Device sign-in (RFC 8628): `start` asks for a code the user approves in a
// browser, `finish` polls until the service hands out a session, then stores
// it with the signed-in profile.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "hosted/account/session_store.hpp"

namespace quenlatch_daemon::account {

inline constexpr std::string_view kClientId = "olto-cli";

struct DeviceStart {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::uint64_t expires_in = 600;
    std::uint64_t interval = 5;
    std::string api_url;
};

// The clock and the sleep of the polling loop; tests pass their own.
struct PollClock {
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::seconds)> sleep;
};

Result<DeviceStart> start();
Result<Profile> finish(const AccountStore& store, std::string_view device_code, std::uint64_t interval,
                       std::uint64_t expires_in, const PollClock& clock = {});

// The verification page must be on the account service itself (or the
// hosted drive's host): scheme, host and port compared exactly.
bool safe_verification_address(std::string_view address, std::string_view api_base);

}  // namespace quenlatch_daemon::account

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_daemon::account::DeviceStart> {
    using T = quenlatch_daemon::account::DeviceStart;
    static constexpr std::string_view name = "DeviceStart";
    static constexpr auto fields = Fields{
        field("device_code", &T::device_code),
        field("user_code", &T::user_code),
        field("verification_uri", &T::verification_uri),
        field("expires_in", &T::expires_in),
        field("interval", &T::interval),
        field("api_url", &T::api_url),
    };
};

}  // namespace quenlatch_protocol::json
