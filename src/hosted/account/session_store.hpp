#pragma once

// The signed-in account: the session token (keyring item or the owner-only
// file "account-session") and the profile "account.json", both in
// "~/.config/olto-drive".

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "crypto/secret_text.hpp"
#include "platform/secret_store.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::account {

using quenlatch_crypto::SecretText;
using quenlatch_protocol::Result;

inline constexpr std::string_view kSessionService = "com.olto-drive.account";
inline constexpr std::string_view kSessionAccount = "session";
inline constexpr std::string_view kSessionFile = "account-session";
inline constexpr std::string_view kProfileFile = "account.json";

struct Profile {
    std::optional<std::string> email;
    std::string display_name;
    std::string organization;
    std::string role;
    bool verification_required = false;
    std::string api_url;
    std::string expires_at;

    bool operator==(const Profile&) const = default;
};

// A live session: the address that issued it and its bearer token.
struct Session {
    std::string api_url;
    SecretText token;
};

// Where the account lives for this user; the store choice is asked afresh
// at every use, as the local-owner credential's is.
class AccountStore {
public:
    AccountStore(std::optional<std::filesystem::path> home, std::function<bool()> use_file_store,
                 quenlatch_platform::SecretStore& keyring)
        : home_(std::move(home)), use_file_store_(std::move(use_file_store)), keyring_(&keyring) {}

    Result<std::filesystem::path> config_dir() const;
    Result<std::optional<SecretText>> read_token() const;
    Result<void> store_token(std::string_view token) const;
    // Removes the token file and, for the keyring store, the item (whose failures are ignored).
    Result<void> remove_token() const;
    Result<std::optional<Profile>> read_profile() const;
    Result<void> write_profile(const Profile& profile) const;
    Result<void> remove_profile() const;
    // The stored, unexpired session; none when signed out or expired.
    Result<std::optional<Session>> session_token() const;

private:
    std::optional<std::filesystem::path> home_;
    std::function<bool()> use_file_store_;
    quenlatch_platform::SecretStore* keyring_;
};

// Whether "now" is strictly before the RFC 3339 time; false when it does not parse.
bool still_live(std::string_view expires_at);

}  // namespace quenlatch_daemon::account

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_daemon::account::Profile> {
    using T = quenlatch_daemon::account::Profile;
    static constexpr std::string_view name = "Profile";
    static constexpr auto fields = Fields{
        field("email", &T::email).null_when_absent(),
        field("display_name", &T::display_name),
        field("organization", &T::organization),
        field("role", &T::role),
        field("verification_required", &T::verification_required),
        field("api_url", &T::api_url),
        field("expires_at", &T::expires_at),
    };
};

}  // namespace quenlatch_protocol::json
