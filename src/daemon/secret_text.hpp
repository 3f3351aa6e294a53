#pragma once

#include "crypto/secret_text.hpp"

namespace quenlatch_daemon {

using quenlatch_crypto::SecretText;

}  // namespace quenlatch_daemon
