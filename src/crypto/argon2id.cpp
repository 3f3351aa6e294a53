#include "argon2id.hpp"

#include <argon2.h>

namespace quenlatch_crypto {

static_assert(ARGON2_VERSION_NUMBER == 0x13);

std::expected<Key32, std::string> argon2id(ByteView secret, ByteView salt) {
    Key32 key{};
    const int status = argon2id_hash_raw(kArgon2Passes, kArgon2MemoryKiB, kArgon2Lanes, secret.data(), secret.size(),
                                         salt.data(), salt.size(), key.data(), key.size());
    if (status != ARGON2_OK) return std::unexpected(std::string(argon2_error_message(status)));
    return key;
}

}  // namespace quenlatch_crypto
