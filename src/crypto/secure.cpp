#include "secure.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <openssl/crypto.h>
#include <sys/random.h>

#include "protocol/protocol_error.hpp"

namespace quenlatch_crypto {

std::expected<void, std::string> fill_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(quenlatch_protocol::from_errno(errno, "").message());
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

void wipe(void* data, std::size_t size) {
    if (size != 0) OPENSSL_cleanse(data, size);
}

void fatal(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace quenlatch_crypto
