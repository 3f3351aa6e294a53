#pragma once

#include <cstddef>

#include "daemon/secret_text.hpp"
#include "protocol/protocol_error.hpp"

namespace olto_drive::cli {

// The most a secret read from standard input or a file may hold: keys,
// phrases, passphrases and credentials are far smaller, and an endless
// input must end in an error rather than in all the memory there is.
inline constexpr std::size_t kSecretInputLimit = 65536;

// One line from standard input, read a byte at a time so that nothing past
// the line is consumed. Every carriage return and line feed at its end is
// removed; a NUL byte is refused with "passphrase must not contain NUL bytes",
// text that is not UTF-8 with "passphrase must be UTF-8 text", a line longer
// than the secret limit with "passphrase must be at most 65536 bytes".
quenlatch_protocol::Result<quenlatch_daemon::SecretText> read_passphrase_line(int descriptor);

// Everything up to the end of the input, which must be UTF-8 and at most the
// secret limit: "secret input must be at most 65536 bytes".
quenlatch_protocol::Result<quenlatch_daemon::SecretText> read_secret_to_end(int descriptor);

}  // namespace olto_drive::cli
