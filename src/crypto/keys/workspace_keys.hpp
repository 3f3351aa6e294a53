#pragma once

// The workspace's two secret keys, their keyed computations and the key record.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/primitives.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_crypto::keys {

using quenlatch_protocol::Result;

// Provider names a key record carries.
inline constexpr std::string_view kFileProviderName = "0600-file";
inline constexpr std::string_view kKeychainProviderName = "macos-keychain";
inline constexpr std::string_view kPassphraseProviderName = "passphrase-argon2id";
// The provider names of the records sealed for recovery.
inline constexpr std::string_view kRecoveryEnvelopeProviderName = "recovery-envelope";
inline constexpr std::string_view kPortableRecoveryProviderName = "portable-recovery";

// The stored form of a pair of keys; members in this order.
struct KeyRecord {
    std::uint32_t format_version = 0;
    std::string kek;
    std::string digest_key;
    std::string provider;
    std::string key_check;
};

class WorkspaceKeys {
public:
    WorkspaceKeys(const Key32& kek, const Key32& digest_key) : kek_(kek), digest_key_(digest_key) {}
    ~WorkspaceKeys();
    // Moving leaves zeros behind; there are no copies.
    WorkspaceKeys(WorkspaceKeys&& other) noexcept;
    WorkspaceKeys& operator=(WorkspaceKeys&& other) noexcept;
    WorkspaceKeys(const WorkspaceKeys&) = delete;
    WorkspaceKeys& operator=(const WorkspaceKeys&) = delete;

    // Stops the process with "OS randomness is required" when the system has no randomness.
    static WorkspaceKeys generate();
    static Result<WorkspaceKeys> from_key_record(std::string_view text);

    const Key32& kek() const { return kek_; }
    const Key32& digest_key() const { return digest_key_; }

    // HMAC-SHA-256 under digest_key: 64 lower-case hexadecimal characters.
    std::string content_id(ByteView bytes) const;
    // content_id of bytes that arrive in pieces.
    class ContentIdStream {
    public:
        void update(ByteView bytes) { mac_.update(bytes); }
        std::string finish();

    private:
        friend class WorkspaceKeys;
        explicit ContentIdStream(primitives::HmacSha256Stream mac) : mac_(std::move(mac)) {}
        primitives::HmacSha256Stream mac_;
    };
    ContentIdStream content_id_stream() const;
    // The compact key record; the writer cannot fail.
    std::string seal_key_record(std::string_view provider) const;

private:
    Key32 kek_;
    Key32 digest_key_;
};

// HMAC-SHA-256 under kek over the key-check label, the purpose and the
// version (8 bytes big-endian): the first 16 bytes as Base64 (24 characters).
std::string key_check(const WorkspaceKeys& keys, std::string_view purpose, std::uint64_t version);
// The key check every record and manifest carries.
std::string key_check(const WorkspaceKeys& keys);

// Base64 text of exactly 32 bytes.
Result<Key32> decode_array(std::string_view text);

// The key record naming `provider`, sealed under `base_key` for one use.
Result<std::string> wrap_key_record(const WorkspaceKeys& keys, std::string_view provider,
                                    std::span<const std::uint8_t, 32> base_key, std::string_view use_label);
// The keys of a record sealed that way; opened bytes that are not UTF-8 fail
// with the Integrity message `not_utf8`.
Result<WorkspaceKeys> open_key_record(std::string_view sealed, std::span<const std::uint8_t, 32> base_key,
                                      std::string_view use_label, std::string_view not_utf8);

}  // namespace quenlatch_crypto::keys
