/*
 * Writes the tree of one revision to a directory as plain files: the revision is settled first,
 * the destination is checked and made, and then the tree is read from the database and handed to
 * the checkout writer.
 */
#include "store/backup/plaintext_export.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <system_error>

#include "store/errors.hpp"
#include "store/checkout/write_checkout.hpp"
#include "store/sqlite/tree/tree.hpp"

namespace quenlatch_store::backup {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
namespace fs = std::filesystem;

namespace {

ProtocolError system_error(int error) { return sqlite::io_error(std::error_code(error, std::generic_category())); }

Result<void> require_new_or_empty(const fs::path& destination) {
    struct stat existing {};
    // A path that can't be examined passes here and is left to create_directories.
    if (::stat(destination.c_str(), &existing) != 0) return {};
    DIR* listing = ::opendir(destination.c_str());
    if (listing == nullptr) return fail(system_error(errno));
    bool empty = true;
    // readdir answers null both at the end and on an error, and errno alone tells them apart, so
    // it is cleared first and saved before closedir can change it.
    errno = 0;
    while (const dirent* item = ::readdir(listing)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        empty = false;
        break;
    }
    const int read_error = errno;
    ::closedir(listing);
    if (!empty || read_error != 0) return fail(ProtocolError::invalid("export destination must be new or empty"));
    return {};
}

}  // namespace

Result<std::uint64_t> export_revision(sqlite::Workspace& workspace, const fs::path& destination,
                                      std::optional<std::uint64_t> revision) {
    // Fixing the number first means the tree read and the number returned belong to the same
    // revision.
    QL_TRY(const std::uint64_t at, workspace.revision_or_head(revision));
    QL_CHECK(require_new_or_empty(destination));
    std::error_code error;
    fs::create_directories(destination, error);
    if (error) return fail(sqlite::io_error(error));
    QL_TRY(const auto tree, sqlite::entries_at(workspace.connection(), at));
    QL_CHECK(sqlite::write_checkout_tree(workspace, destination, tree, sqlite::FileModes::NewFileDefault));
    return at;
}

}  // namespace quenlatch_store::backup
