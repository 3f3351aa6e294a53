#pragma once

#include <string>
#include <string_view>

#include "protocol/protocol_error.hpp"

namespace quenlatch_core::path {

// Checks a workspace path that comes from outside and returns its canonical
// form: relative, "/"-separated, every component in NFC. The empty text is
// the workspace root. Refusals are Invalid errors that say why.
quenlatch_protocol::Result<std::string> canonical_path(std::string_view path);

// The same checks for a path already kept in canonical form (a tree's key)
// without the byte limits: they measure the text a caller gave, and a
// component may have grown past them under normalisation.
quenlatch_protocol::Result<std::string> canonical_path_of_stored(std::string_view path);

// Whether coding agents take instructions from this location (instruction
// files, skill and hook folders). Takes canonical or raw paths; never fails.
bool is_instruction_path(std::string_view path);

// The directory holding a canonical path: everything before the last "/",
// or the root (empty) when there is none. A view into `path`, not a copy.
std::string_view parent(std::string_view path);

}  // namespace quenlatch_core::path
