#pragma once

#include "crypto/secure.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_crypto::random_uuid;

}  // namespace quenlatch_store::sqlite
