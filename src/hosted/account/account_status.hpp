#pragma once

// Who is signed in: the stored account, optionally confirmed by the account
// service, and the sign-out that forgets it.

#include <optional>
#include <string>
#include <string_view>

#include "hosted/account/session_store.hpp"

namespace quenlatch_daemon::account {

inline constexpr std::string_view kNotSignedIn = "not signed in";
inline constexpr std::string_view kSessionExpired = "session expired; sign in again";
inline constexpr std::string_view kSessionInvalid = "the account session is no longer valid; sign in again";

struct AccountStatus {
    bool signed_in = false;
    std::optional<Profile> profile;
    std::optional<std::string> reason;
    bool operator==(const AccountStatus&) const = default;
};

// The identity behind `token`, as a profile of `base` until `expires_at`.
Result<Profile> whoami(std::string_view base, std::string_view token, std::string_view expires_at);
Result<AccountStatus> status(const AccountStore& store, bool refresh);
// Tells the service (whatever it answers), then removes the session and the profile.
Result<void> logout(const AccountStore& store);

}  // namespace quenlatch_daemon::account

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_daemon::account::AccountStatus> {
    using T = quenlatch_daemon::account::AccountStatus;
    static constexpr std::string_view name = "AccountStatus";
    static constexpr auto fields = Fields{
        field("signed_in", &T::signed_in),
        field("profile", &T::profile).null_when_absent(),
        field("reason", &T::reason).null_when_absent(),
    };
};

}  // namespace quenlatch_protocol::json
