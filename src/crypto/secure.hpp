#pragma once

// Secure random bytes from the operating system, and wiping of secrets.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "protocol/protocol_error.hpp"

namespace quenlatch_crypto {

// Fills `out` from getrandom(2); the error is the system's text ("... (os error N)").
std::expected<void, std::string> fill_random(std::span<std::uint8_t> out);

// A random version-4 UUID: 36 lower-case characters with hyphens.
// Unavailable "randomness unavailable: ..." when the system has no randomness.
quenlatch_protocol::Result<std::string> random_uuid();

// Overwrites with zeros in a way the compiler keeps (OPENSSL_cleanse).
void wipe(void* data, std::size_t size);

// Wipes a string's or vector's whole buffer, spare capacity included, and empties it.
template <class Container>
void wipe(Container& container) {
    container.resize(container.capacity());
    wipe(container.data(), container.size() * sizeof(*container.data()));
    container.clear();
}

// Wipes a buffer when the scope ends, whatever the path out.
template <class Container>
class WipeOnExit {
public:
    explicit WipeOnExit(Container& container) : container_(container) {}
    ~WipeOnExit() { wipe(container_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    Container& container_;
};

// Stops the process: for failures after which keys cannot be made at all.
[[noreturn]] void fatal(const char* message);

}  // namespace quenlatch_crypto
