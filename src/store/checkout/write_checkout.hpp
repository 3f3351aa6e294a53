#pragma once

// Writing a checkout: the plaintext tree of one revision in a new or empty
// directory, then its marker. Nothing is ever written through a symbolic
// link found under the destination, even one planted while the checkout runs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::sqlite {

// Writes the tree at `revision` (the head when absent) into `destination`
// and then the ".quenlatch-checkout.json" marker; answers the revision.
Result<std::uint64_t> checkout(Workspace& workspace, const std::filesystem::path& destination,
                               std::optional<std::uint64_t> revision, std::string_view actor);

// Whose permissions written files get: a checkout reproduces the entries'
// modes, a plain export gives every file those of a new file.
enum class FileModes { FromEntries, NewFileDefault };

// Every entry of `tree` created under `root`; a link on the way or in an
// entry's place is refused with Invalid "checkout would traverse a symlink",
// anything else in the way with the system's error.
Result<void> write_checkout_tree(Workspace& workspace, const std::filesystem::path& root,
                                 const quenlatch_protocol::Tree& tree, FileModes modes);

}  // namespace quenlatch_store::sqlite
