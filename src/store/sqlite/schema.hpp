#pragma once

#include <cstdint>
#include <string>

namespace quenlatch_store::sqlite {

// The one batch that creates a workspace database. The core objects carry no
// IF NOT EXISTS, so running it on a database that has them fails and
// changes nothing already there.
const std::string& schema_statement();

// What `status` reports as schema_version.
inline constexpr std::uint32_t kSchemaVersion = 1;

}  // namespace quenlatch_store::sqlite
