#pragma once

#include "daemon/secret_text.hpp"
#include "protocol/protocol_error.hpp"

namespace olto_drive::cli {

// One line from standard input, read a byte at a time so that nothing past
// the line is consumed. Every carriage return and line feed at its end is
// removed; a NUL byte is refused with "passphrase must not contain NUL bytes",
// text that is not UTF-8 with "passphrase must be UTF-8 text".
quenlatch_protocol::Result<quenlatch_daemon::SecretText> read_passphrase_line(int descriptor);

// Everything up to the end of the input, which must be UTF-8.
quenlatch_protocol::Result<quenlatch_daemon::SecretText> read_secret_to_end(int descriptor);

}  // namespace olto_drive::cli
