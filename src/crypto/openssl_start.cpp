#include "crypto/openssl_start.hpp"

#include <mutex>

#include <openssl/conf.h>
#include <openssl/crypto.h>

namespace quenlatch_crypto {

void start_openssl_without_configuration() {
    // Ciphers are only fetched from the provider by name, never looked up
    // in the old table of names, whose copying into the provider's names
    // was a quarter of the first fetch. Digests stay: certificate checks
    // look theirs up by number.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS |
                            OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ATEXIT,
                        nullptr);
}

void load_openssl_configuration() {
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        // What OpenSSL does by itself on first use: the built-in modules
        // (among them the one for TLS defaults), then the default file, a
        // missing one or a failing module ignored.
        OPENSSL_load_builtin_modules();
        CONF_modules_load_file(nullptr, nullptr,
                               CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE |
                                   CONF_MFLAGS_IGNORE_RETURN_CODES);
    });
}

}  // namespace quenlatch_crypto
