/*
 * Writes one revision of a workspace into a directory as plain files, directories and links.
 * checkout settles the revision number, prepares the destination, reads that revision's entries,
 * hands them to write_checkout_tree and puts the marker down last. write_checkout_tree opens the
 * root once and passes each entry to write_entry, which works relative to an open parent directory
 * instead of a full path. The first error ends the run, and entries already written stay where
 * they are.
 */
#include "store/checkout/write_checkout.hpp"

#include <cerrno>
#include <system_error>

#include "store/errors.hpp"
#include "store/mount/plaintext_files.hpp"
#include "store/checkout/checkout.hpp"
#include "store/sqlite/json.hpp"
#include "store/sqlite/stored_files.hpp"
#include "store/sqlite/tree/tree.hpp"

namespace quenlatch_store::sqlite {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

ProtocolError traverses_link() { return ProtocolError::invalid("checkout would traverse a symlink"); }

// Something took the place an entry was to be created in.
Result<void> occupied(int directory, std::string_view name) {
    // Reads what holds the name now: a link gives the symlink error, and anything else, even a
    // name that has become free again, gives EEXIST.
    QL_TRY(const auto status, mount::status_at(directory, name));
    if (status && S_ISLNK(status->st_mode)) return fail(traverses_link());
    return fail(quenlatch_platform::errno_error(EEXIST));
}

// Files of a plain export get the usual permissions of a new file; the
// workspace's modes are not applied.
constexpr std::uint32_t kNewFileMode = 0644;

// Creates one entry by its leaf name inside the opened parent. An entry whose name is already
// taken is refused through occupied, except that a directory entry accepts a directory standing
// there.
Result<void> write_entry(Workspace& workspace, const mount::PlaintextDirectory& root, const Entry& entry,
                         FileModes modes) {
    QL_TRY(const auto parent, root.parent_of(entry.path, true));
    // A parent that could not be reached without a link comes back empty, and nothing of the entry
    // is created.
    if (!parent) return fail(traverses_link());
    const int directory = parent->get();
    const std::string_view name = mount::leaf_name(entry.path);
    switch (entry.kind) {
        case EntryKind::Directory: {
            QL_CHECK(mount::make_directory_at(directory, name));
            // What stands under the name after the call decides the outcome, so a file or link in
            // that place is not mistaken for the directory.
            QL_TRY(const auto status, mount::status_at(directory, name));
            if (status && S_ISDIR(status->st_mode)) return {};
            return occupied(directory, name);
        }
        case EntryKind::Symlink: {
            // Looking first lets a taken name be reported by its kind, and an existing link is not
            // replaced.
            QL_TRY(const auto status, mount::status_at(directory, name));
            if (status) return occupied(directory, name);
            return mount::create_symlink_at(directory, name, entry.symlink.value_or(""));
        }
        case EntryKind::File:
            break;
    }
    // A file entry must name a stored version; without one there is no content to write, so it
    // fails instead of leaving an empty file.
    if (!entry.file_version) return fail(ProtocolError::integrity("file has no manifest"));
    // Written a chunk at a time under a temporary name, which gets the
    // entry's name only once the whole file has been checked.
    const auto fill = [&](int file) {
        return stored_plaintext_in_chunks(workspace.connection(), workspace.keys(), *entry.file_version,
                                          [file](quenlatch_crypto::ByteView chunk) {
                                              return quenlatch_platform::write_all(
                                                  file, {reinterpret_cast<const char*>(chunk.data()), chunk.size()});
                                          });
    };
    // The mask keeps only the nine permission bits, so a mode of 04755 is created as 0755 and the
    // set-user-ID bit is dropped.
    QL_TRY(const bool created, mount::create_file_at(directory, name, fill,
                                                           modes == FileModes::FromEntries ? entry.mode & 0777
                                                                                           : kNewFileMode));
    if (created) return {};
    // A false result means the name was taken, so the reason is looked up as for the other kinds.
    return occupied(directory, name);
}

// A new or empty destination, made with its parents.
Result<void> prepare_checkout_destination(const fs::path& destination) {
    std::error_code error;
    if (fs::exists(destination, error)) {
        // Listing a destination that is a regular file sets the error here, so only directories
        // get past this step.
        fs::directory_iterator listing(destination, error);
        if (error) return fail(io_error(error));
        // An iterator equal to the default one is at its end, which means the directory has no
        // entries.
        if (listing != fs::directory_iterator())
            return fail(ProtocolError::invalid("checkout destination must be a new or empty directory"));
    }
    // For an empty directory that already exists this changes nothing and sets no error, so both
    // accepted cases share the call.
    fs::create_directories(destination, error);
    if (error) return fail(io_error(error));
    return {};
}

}  // namespace

Result<void> write_checkout_tree(Workspace& workspace, const fs::path& root, const quenlatch_protocol::Tree& tree,
                                 FileModes modes) {
    QL_TRY(const auto directory, mount::PlaintextDirectory::open(root));
    for (const auto& [path, entry] : tree) {
        // The empty path stands for the root itself, which is already open and has no leaf name to
        // create.
        if (path.empty()) continue;
        QL_CHECK(write_entry(workspace, directory, entry, modes));
    }
    return {};
}

Result<std::uint64_t> checkout(Workspace& workspace, const fs::path& destination,
                               std::optional<std::uint64_t> revision, std::string_view actor) {
    // Resolved once, so the tree that is read, the marker and the returned number agree even if
    // the head moves meanwhile.
    QL_TRY(const std::uint64_t written, workspace.revision_or_head(revision));
    QL_CHECK(prepare_checkout_destination(destination));
    QL_TRY(const Tree tree, entries_at(workspace.connection(), written));
    QL_CHECK(write_checkout_tree(workspace, destination, tree, FileModes::FromEntries));
    const CheckoutMetadata marker{workspace.id(), written, std::string(actor)};
    // Written only after every entry succeeded, so a checkout that failed midway gets no marker
    // from this call.
    QL_CHECK(mount::replace_marker(destination / kCheckoutMarker, json(marker)));
    return written;
}

}  // namespace quenlatch_store::sqlite
