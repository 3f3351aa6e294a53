#include "store/backup/plaintext_export.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <system_error>

#include "core/path.hpp"
#include "store/errors.hpp"
#include "store/mount/plaintext_files.hpp"
#include "store/sqlite/tree.hpp"

namespace quenlatch_store::backup {

using quenlatch_protocol::EntryKind;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
namespace fs = std::filesystem;
namespace mount = quenlatch_store::mount;

namespace {

// New files get the usual permissions of a new file; workspace modes are not applied.
constexpr std::uint32_t kFileMode = 0644;

ProtocolError system_error(int error) { return sqlite::io_error(std::error_code(error, std::generic_category())); }

Result<void> require_new_or_empty(const fs::path& destination) {
    struct stat existing {};
    if (::stat(destination.c_str(), &existing) != 0) return {};
    DIR* listing = ::opendir(destination.c_str());
    if (listing == nullptr) return fail(system_error(errno));
    bool empty = true;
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

Result<void> write_entry(const mount::PlaintextDirectory& root, sqlite::Workspace& workspace,
                         const quenlatch_protocol::Entry& entry, std::uint64_t revision) {
    // A stored path that is not canonical never picks its own place.
    QL_TRY(const std::string path, quenlatch_core::path::canonical_path(entry.path));
    if (path != entry.path) return fail(ProtocolError::invalid("invalid workspace path: " + entry.path));
    QL_TRY(auto parent, root.parent_of(path, true));
    if (!parent) return fail(ProtocolError::invalid("checkout would traverse a symlink"));
    const std::string_view name = mount::leaf_name(path);
    switch (entry.kind) {
        case EntryKind::Directory: {
            QL_CHECK(mount::make_directory_at(parent->get(), name));
            QL_TRY(const auto status, mount::status_at(parent->get(), name));
            if (!status || !S_ISDIR(status->st_mode))
                return fail(ProtocolError::invalid("checkout would traverse a symlink"));
            return {};
        }
        case EntryKind::Symlink: return mount::create_symlink_at(parent->get(), name, entry.symlink.value_or(""));
        case EntryKind::File: break;
    }
    QL_TRY(const auto content, workspace.read(path, revision));
    const std::string_view bytes(reinterpret_cast<const char*>(content.bytes.data()), content.bytes.size());
    QL_TRY(const bool created, mount::create_file_at(parent->get(), name, bytes, kFileMode));
    if (!created) return fail(ProtocolError::invalid("export would replace an existing item: " + path));
    return {};
}

}  // namespace

Result<std::uint64_t> export_revision(sqlite::Workspace& workspace, const fs::path& destination,
                                      std::optional<std::uint64_t> revision) {
    QL_CHECK(require_new_or_empty(destination));
    std::error_code error;
    fs::create_directories(destination, error);
    if (error) return fail(sqlite::io_error(error));
    QL_TRY(const auto status, workspace.status());
    const std::uint64_t at = revision.value_or(status.head_revision);
    QL_TRY(const auto tree, sqlite::entries_at(workspace.connection(), at));
    QL_TRY(const auto root, mount::PlaintextDirectory::open(destination));
    for (const auto& [path, entry] : tree) QL_CHECK(write_entry(root, workspace, entry, at));
    return at;
}

}  // namespace quenlatch_store::backup
