// The read side: the tree at a revision, one entry, a file's plaintext and
// a file version's manifest. Nothing here writes or opens a transaction.

#include "core/path.hpp"
#include "crypto/envelope/open.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/sqlite/json.hpp"
#include "store/sqlite/status.hpp"
#include "store/sqlite/stored_files.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::ProtocolError;

// The tip is checked as status checks it, also when an older revision is
// asked for. A revision above the head has no tree of its own: read as the
// head's, it would pass for a base that later writes never touched.
Result<std::uint64_t> Workspace::revision_or_head(std::optional<std::uint64_t> revision) {
    QL_TRY(const auto current, sqlite::status(connection_, root_, key_provider_, head_tree_.source()));
    // With the head at 7, revision 7 passes and 8 is refused; no revision at all means 7.
    if (revision && *revision > current.head_revision)
        return quenlatch_protocol::fail(ProtocolError::invalid("revision " + std::to_string(*revision) +
                                                               " is newer than the head revision " +
                                                               std::to_string(current.head_revision)));
    return revision.value_or(current.head_revision);
}

// Only the asked path and what lies below it is read.
Result<std::vector<Entry>> Workspace::list(std::string_view path, std::optional<std::uint64_t> revision) {
    // The path is made canonical before the database is asked, so a path that has no canonical
    // form fails without a query.
    QL_TRY(const std::string canonical, quenlatch_core::path::canonical_path(path));
    QL_TRY(const std::uint64_t at, revision_or_head(revision));
    return entries_within(connection_, at, canonical);
}

// Takes the same steps as list, but hands the entries to the callback in batches instead of
// answering one vector. A bad path or a revision above the head is refused before the callback can
// run.
Result<void> Workspace::list_in_batches(std::string_view path, std::optional<std::uint64_t> revision,
                                        const EntryBatches& take) {
    QL_TRY(const std::string canonical, quenlatch_core::path::canonical_path(path));
    QL_TRY(const std::uint64_t at, revision_or_head(revision));
    return entries_within_in_batches(connection_, at, canonical, take);
}

Result<Entry> Workspace::read_entry(std::string_view path, std::optional<std::uint64_t> revision) {
    QL_TRY(const std::string canonical, quenlatch_core::path::canonical_path(path));
    QL_TRY(const std::uint64_t at, revision_or_head(revision));
    // Only this one path is looked up, so the tree holds its entry or lacks it. The error then
    // names the canonical path, which may differ from the spelling the caller gave.
    QL_TRY(Tree tree, entries_at_paths(connection_, at, {canonical}));
    const auto found = tree.find(canonical);
    if (found == tree.end()) return quenlatch_protocol::fail(ProtocolError::not_found(canonical));
    return std::move(found->second);
}

// The entry's kind decides where the bytes come from: a symlink's are its target text, held in the
// entry itself, while a file's are opened from its sealed blobs by way of the manifest.
// Directories are refused as Invalid.
Result<FileContent> Workspace::read(std::string_view path, std::optional<std::uint64_t> revision) {
    QL_TRY(Entry entry, read_entry(path, revision));
    switch (entry.kind) {
        case EntryKind::Directory:
            return quenlatch_protocol::fail(ProtocolError::invalid("cannot read a directory as bytes"));
        case EntryKind::Symlink: {
            // A copy is needed because the braces below are evaluated left to right: the entry is
            // moved away before the target's bytes are read. A symlink stored without a target
            // reads as zero bytes.
            const std::string target = entry.symlink.value_or("");
            return FileContent{std::move(entry), quenlatch_protocol::Bytes(target.begin(), target.end())};
        }
        case EntryKind::File:
            break;
    }
    // The column may be null, since directories and symlinks share the table. For a file that
    // means the stored data contradicts itself, hence Integrity and not NotFound.
    if (!entry.file_version) return quenlatch_protocol::fail(ProtocolError::integrity("file has no manifest"));
    // This has to come before the entry is moved into the result, as it reads the version id out
    // of it.
    QL_TRY(auto bytes, stored_plaintext(connection_, keys_, *entry.file_version));
    return FileContent{std::move(entry), std::move(bytes)};
}

// Looks the id up directly: no path, no revision and no check of the tip, unlike the reads above.
Result<quenlatch_crypto::envelope::Manifest> Workspace::manifest(std::string_view file_version) {
    return stored_manifest(connection_, file_version);
}

Result<quenlatch_crypto::envelope::Manifest> stored_manifest(Connection& connection, std::string_view file_version) {
    // Declared outside the block so that the text outlives the statement. SQLite's column text is
    // valid only until the statement steps again or is finalized, so it is copied before the block
    // ends.
    std::string text;
    {
        QL_TRY(auto statement, connection.prepare("SELECT manifest FROM file_versions WHERE id = ?1"));
        QL_CHECK(statement.bind(1, file_version));
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) return quenlatch_protocol::fail(ProtocolError::not_found("file version"));
        QL_TRY(const std::string_view stored, statement.text(0));
        text = std::string(stored);
    }
    // The manifest has a reader of its own, so its error is wrapped here the way from_json wraps
    // the others.
    auto loaded = quenlatch_crypto::envelope::read_manifest(text);
    if (!loaded) return quenlatch_protocol::fail(stored_json_invalid(loaded.error()));
    return loaded;
}

Result<quenlatch_protocol::Bytes> stored_plaintext(Connection& connection,
                                                   const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                                   std::string_view file_version) {
    QL_TRY(const auto loaded, stored_manifest(connection, file_version));
    local_blob::LocalBlobStore blobs(connection, keys);
    // The manifest names the blobs, and the envelope code fetches them by id through this
    // callback. It holds the blob store by reference, which is enough because the store outlives
    // the call.
    return quenlatch_crypto::envelope::open(loaded, keys, [&](std::string_view id) { return blobs.get(id); });
}

// Uses the same manifest and blob source as stored_plaintext, but passes the plaintext to the
// callback piece by piece, for callers that do not want the whole file in one buffer.
Result<void> stored_plaintext_in_chunks(Connection& connection, const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                        std::string_view file_version,
                                        const quenlatch_crypto::envelope::TakeChunk& take) {
    QL_TRY(const auto loaded, stored_manifest(connection, file_version));
    local_blob::LocalBlobStore blobs(connection, keys);
    return quenlatch_crypto::envelope::open_in_chunks(loaded, keys, [&](std::string_view id) { return blobs.get(id); },
                                                      take);
}

}  // namespace quenlatch_store::sqlite
