#pragma once

// Generic-password items, addressed by service and account, as the macOS
// keychain keeps them. Answers carry the keychain's status codes so callers
// word their messages the same way on every platform.

#include <cstdint>
#include <string>
#include <string_view>

namespace quenlatch_platform {

using SecretStatus = std::int32_t;

// The keychain status codes this layer answers (Security framework values).
namespace secret_status {
inline constexpr SecretStatus kSuccess = 0;                   // errSecSuccess
inline constexpr SecretStatus kUserCanceled = -128;           // errSecUserCanceled: unlock prompt dismissed
inline constexpr SecretStatus kNotAvailable = -25291;         // errSecNotAvailable: no secret service reachable
inline constexpr SecretStatus kNoSuchKeychain = -25294;       // errSecNoSuchKeychain: no default collection
inline constexpr SecretStatus kItemNotFound = -25300;         // errSecItemNotFound
inline constexpr SecretStatus kInteractionNotAllowed = -25308;  // errSecInteractionNotAllowed: locked
inline constexpr SecretStatus kInternalComponent = -2070;     // errSecInternalComponent: any other failure
}  // namespace secret_status

// The store's name in messages: on Linux the items live in the user's
// keyring behind the freedesktop Secret Service, not in a macOS keychain.
inline constexpr std::string_view kSecretStoreName = "Secret Service keyring";

struct SecretLookup {
    SecretStatus status = secret_status::kItemNotFound;
    std::string data;  // the item's bytes when status is kSuccess; the caller wipes them
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual SecretLookup find(std::string_view service, std::string_view account) = 0;
    // Adds the item, or replaces the data of an existing one.
    virtual SecretStatus store(std::string_view service, std::string_view account, std::string_view data) = 0;
    // kItemNotFound when there was nothing to remove.
    virtual SecretStatus remove(std::string_view service, std::string_view account) = 0;
    // kSuccess when new items have a place (a default collection, locked or
    // not), kNoSuchKeychain when they have none, or why nothing answered.
    virtual SecretStatus default_collection() = 0;
};

// The user's keyring through the freedesktop Secret Service (libsecret).
SecretStore& secret_service_store();

}  // namespace quenlatch_platform
