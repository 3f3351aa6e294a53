/*
 * Creates a uniquely named folder for a box under construction, and either renames it into place
 * in one step or deletes it when its owner goes away.
 */
#include "boxes/staging.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "crypto/keys/key_provider.hpp"
#include "store/errors.hpp"
#include "store/sqlite/ids.hpp"

namespace quenlatch_store::boxes {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;

quenlatch_protocol::Result<StagingFolder> StagingFolder::make(const fs::path& boxes_root) {
    QL_CHECK(quenlatch_crypto::keys::secure_directory(boxes_root));
    QL_TRY(const std::string unique, sqlite::random_uuid());
    // A leading dot: no slug can take this name.
    fs::path path = boxes_root / (".staging-" + unique);
    // mkdir fails if the name exists, so a folder that is answered was created by this call.
    if (::mkdir(path.c_str(), 0700) != 0)
        return fail(sqlite::io_error(std::error_code(errno, std::generic_category())));
    return StagingFolder(std::move(path));
}

// An empty path means the folder was published or moved to another owner, so there is nothing to
// delete.
StagingFolder::~StagingFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

quenlatch_protocol::Result<void> StagingFolder::publish(const fs::path& final_path) {
    // RENAME_NOREPLACE: a folder that appeared under the slug is never replaced.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) != 0)
        return fail(sqlite::io_error(std::error_code(errno, std::generic_category())));
    // Cleared only after the rename succeeded; after a failed one the path stays and the
    // destructor removes the folder.
    path_.clear();
    return {};
}

}  // namespace quenlatch_store::boxes
