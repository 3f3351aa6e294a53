#pragma once

// The open handle on one workspace directory: its one database connection,
// its keys, its id and the name of the key provider that keeps the keys.
// Store operations are methods on it, one source file per concern.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/planner/plan.hpp"
#include "crypto/envelope/manifest.hpp"
#include "crypto/keys/workspace_keys.hpp"
#include "platform/secret_store.hpp"
#include "protocol/daemon/reports.hpp"
#include "protocol/records/commit_outcome.hpp"
#include "protocol/records/commit_request.hpp"
#include "protocol/records/conflict.hpp"
#include "protocol/records/entry.hpp"
#include "protocol/records/grant.hpp"
#include "protocol/records/handoff.hpp"
#include "protocol/records/revision.hpp"
#include "store/portable/portable.hpp"
#include "store/checkout/checkout.hpp"
#include "store/checkout/checkout_reads.hpp"
#include "store/checkout/copy_changes.hpp"
#include "store/sqlite/database.hpp"
#include "store/sqlite/tree/head_tree_cache.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "store/sqlite/uploads/upload_progress.hpp"
#include "store/sqlite/usage.hpp"

namespace quenlatch_store::upload {
struct SealedUpload;
}  // namespace quenlatch_store::upload

namespace quenlatch_store::sqlite {

using quenlatch_crypto::keys::WorkspaceKeys;
using quenlatch_protocol::Grant;

// A passphrase handed to an operation; wiped by the operation after use.
using Passphrase = std::optional<std::string>;

// The identity and keys of a workspace, read without verifying anything.
struct WorkspaceIdentity {
    std::string id;
    std::string key_provider;
    WorkspaceKeys keys;  // wiped when dropped
};

// Writes the schema, the workspace row and the genesis revision into an
// empty database, all in one transaction.
Result<void> initialize(Connection& connection, std::string_view workspace_id, std::string_view key_provider);

// A read file's entry and its plaintext (a link's target text).
struct FileContent {
    quenlatch_protocol::Entry entry;
    quenlatch_protocol::Bytes bytes;
};

class Workspace {
public:
    // A new workspace in `directory` (made with its parents, mode 0700), its
    // keys drawn through the provider the word names ("file", "keychain",
    // "passphrase"), with the owner and agent grants stored.
    static Result<Workspace> create(const std::filesystem::path& directory, std::string_view provider_word,
                                    Passphrase passphrase,
                                    quenlatch_platform::SecretStore& secrets =
                                        quenlatch_platform::secret_service_store());
    // An existing workspace: keys loaded through the stored provider, the whole
    // chain verified and the head row compared with its tip.
    static Result<Workspace> open(const std::filesystem::path& directory, Passphrase passphrase,
                                  quenlatch_platform::SecretStore& secrets =
                                      quenlatch_platform::secret_service_store());
    // An existing workspace opened only to show what it holds (status, usage,
    // settings), for a caller polling one that its daemon verified: keys
    // loaded, the chain not verified again and nothing written.
    // The same, with keys the caller already holds instead of the stored
    // provider's: a restore writes its key file only once the workspace it
    // restored has been read back.
    static Result<Workspace> open_with_keys(const std::filesystem::path& directory, WorkspaceKeys keys);
    static Result<Workspace> open_to_read(const std::filesystem::path& directory, Passphrase passphrase,
                                          quenlatch_platform::SecretStore& secrets =
                                              quenlatch_platform::secret_service_store());
    static Result<WorkspaceIdentity> open_identity(const std::filesystem::path& directory, Passphrase passphrase,
                                                   quenlatch_platform::SecretStore& secrets =
                                                       quenlatch_platform::secret_service_store());
    // Whether the keys are kept under a passphrase; no database, no: nothing is created.
    static Result<bool> requires_passphrase(const std::filesystem::path& directory);
    // The workspace's id, read without loading the keys.
    static Result<std::string> stored_id(const std::filesystem::path& directory);

    Workspace(Workspace&&) noexcept = default;
    Workspace& operator=(Workspace&&) noexcept = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::filesystem::path& root() const { return root_; }
    Connection& connection() { return connection_; }
    const WorkspaceKeys& keys() const { return keys_; }
    const std::string& id() const { return id_; }
    const std::string& key_provider() const { return key_provider_; }
    // The threads a commit's index upkeep and a folder's collection spread
    // their per-file work over; one of them is the caller's.
    unsigned parallelism() const { return parallelism_; }
    void set_parallelism(unsigned threads) { parallelism_ = std::max(threads, 1u); }

    // History and status (history.cpp, status.cpp).
    Result<quenlatch_protocol::WorkspaceStatus> status();
    Result<std::vector<quenlatch_protocol::Revision>> revisions(std::uint64_t limit);

    // Grants (grants.cpp). Writes raise the catalog counter with the record.
    Result<void> grant(const Grant& grant);
    Result<Grant> set_grant(const Grant& grant);
    Result<std::optional<Grant>> get_grant(std::string_view principal);
    Result<std::vector<Grant>> grants();
    Result<bool> revoke_grant(std::string_view principal);
    Result<Grant> seed_or_narrow_grant(const Grant& presented);

    // The presented grant narrowed by the stored grants of its principal and
    // of the actor it acts for, when there is one: what a commit may do.
    Result<Grant> effective_grant(std::optional<std::string_view> actor, const Grant& presented);
    // The conditional commit (commit.cpp): a new revision or a recorded
    // conflict, answered as a receipt; a repeated operation is replayed.
    Result<quenlatch_protocol::Receipt> commit(quenlatch_protocol::CommitRequest request, const Grant& grant);
    // What `commit` would answer, with nothing kept: its transaction rolls
    // back, so no revision, conflict or receipt stays.
    Result<quenlatch_protocol::Receipt> rehearse_commit(quenlatch_protocol::CommitRequest request, const Grant& grant);
    Result<quenlatch_protocol::Receipt> commit_transaction(
        quenlatch_protocol::CommitRequest request, const Grant& grant, std::optional<std::string> conflict_to_resolve,
        bool retry_mode, std::size_t max_operations = quenlatch_core::planner::kMaxOperations, bool rehearse = false);

    // Undo (store/undo): a new revision that brings every path revision
    // `revision` touched back to its state before it.
    Result<quenlatch_protocol::Receipt> undo_revision(std::uint64_t revision, quenlatch_protocol::Actor actor,
                                                      const Grant& grant);

    // Held-back commits (conflict_review.cpp): listed oldest first, loaded
    // with their candidate opened, resolved by a merged commit, retried as a
    // memory save, or discarded. Rights come from the narrowed grant.
    Result<std::vector<quenlatch_protocol::Conflict>> conflicts();
    Result<quenlatch_protocol::Conflict> conflict(std::string_view conflict_id);
    Result<quenlatch_protocol::Receipt> resolve(std::string_view conflict_id, quenlatch_protocol::CommitRequest request,
                                                const Grant& grant);
    Result<quenlatch_protocol::Receipt> retry_compatible_memory(quenlatch_protocol::CommitRequest request,
                                                                const Grant& grant, std::string_view earlier_conflict);
    Result<void> discard_conflict(std::string_view conflict_id, const Grant& grant,
                                  std::optional<std::string_view> actor = std::nullopt);

    // Staged candidates (staged.cpp): sealed requests kept for later publishing.
    Result<std::string> stage(const quenlatch_protocol::CommitRequest& request);
    Result<quenlatch_protocol::CommitRequest> staged(std::string_view staged_id);
    Result<std::vector<quenlatch_protocol::StagedSummary>> staged_list();

    // Handoffs (handoffs.cpp): notes written once, listed newest first.
    Result<quenlatch_protocol::Handoff> create_handoff(std::string objective, std::uint64_t base_revision,
                                                       std::optional<std::uint64_t> result_revision,
                                                       std::string validation, std::string next_action);
    Result<std::vector<quenlatch_protocol::Handoff>> handoffs(const std::optional<std::string>& handoff_id,
                                                              std::uint64_t limit);

    // Reading (reading.cpp); no revision means the head at the call.
    Result<std::vector<quenlatch_protocol::Entry>> list(std::string_view path, std::optional<std::uint64_t> revision);
    // The same entries, handed to `take` in batches as they are read.
    Result<void> list_in_batches(std::string_view path, std::optional<std::uint64_t> revision,
                                 const EntryBatches& take);
    Result<quenlatch_protocol::Entry> read_entry(std::string_view path, std::optional<std::uint64_t> revision);
    Result<FileContent> read(std::string_view path, std::optional<std::uint64_t> revision);
    Result<quenlatch_crypto::envelope::Manifest> manifest(std::string_view file_version);

    // Resumable uploads (uploads.cpp); they write no revision and leave the
    // catalog counter alone.
    Result<quenlatch_protocol::UploadReceipt> begin_upload(std::uint64_t expected_length,
                                                           std::optional<std::string> expected_digest);
    Result<quenlatch_protocol::UploadReceipt> upload_part(std::string_view upload_id, std::uint32_t part_index,
                                                          ByteView bytes);
    Result<quenlatch_protocol::UploadReceipt> upload_status(std::string_view upload_id);
    Result<quenlatch_protocol::UploadReceipt> seal_upload(std::string_view upload_id);
    Result<quenlatch_protocol::Bytes> upload_bytes(std::string_view upload_id);
    // A file sealed whole as an upload (upload::seal_whole) kept as a sealed
    // upload, as a sealed series of parts would be. Answers the upload id.
    Result<std::string> store_sealed_upload(const upload::SealedUpload& sealed);
    // A file version sealed elsewhere with these keys, its blobs already in
    // the local blob store: opened in full to check it, then kept as a sealed
    // upload that a `write_upload` commits by reference. Answers the upload id.
    Result<std::string> adopt_sealed_file(const quenlatch_crypto::envelope::Manifest& manifest);
    // An open upload removed with what it stored so far (its parts, the
    // blobs of the chunks it sealed), the space given back to the disk.
    Result<void> discard_upload(std::string_view upload_id);

    // The edits of a checkout or synchronized directory as one request against
    // its marker's base revision (collect_checkout.cpp); it commits nothing.
    // Files whose status is as this handle's last collection of the directory
    // read them are not read again; only the entries `changes` names are
    // looked at unless it stands for everything. An entry the workspace
    // cannot hold ends the collection, or, given `unheld`, is listed there
    // (the topmost one of its subtree) and left out.
    Result<quenlatch_protocol::CommitRequest> collect_checkout(const std::filesystem::path& directory,
                                                               const CopyChanges& changes = {},
                                                               UnheldEntries* unheld = nullptr);

    // Synchronized directories (store/mount/workspace_mount.cpp).
    Result<quenlatch_protocol::MountStatus> mount_workspace(const std::filesystem::path& destination,
                                                            std::string_view actor);
    Result<void> unmount_workspace(const std::filesystem::path& destination);
    // `changes` as collect_checkout takes them.
    Result<quenlatch_protocol::MountStatus> sync_workspace(const std::filesystem::path& directory, const Grant& grant,
                                                           const CopyChanges& changes = {});
    Result<void> refresh_unchanged_directory(const std::filesystem::path& directory, std::uint64_t previous,
                                             std::uint64_t next);

    // Garbage collection (gc/): what nothing can reach any more, removed in
    // one transaction within the retention, then the file compacted.
    Result<quenlatch_protocol::GcReport> gc(const quenlatch_protocol::GcOptions& options);
    // Every blob id that any stored manifest names, in byte order.
    Result<std::set<std::string>> referenced_blob_ids();

    // Content for outside storage (store/portable): every blob's id and
    // portable length in id order, read without opening any blob, and one
    // blob's portable bytes; a file version's manifest sealed under the
    // workspace key with the blobs it names, and opened again; the plaintext
    // of an outside manifest whose blobs are stored here.
    Result<std::vector<portable::PortableBlobLength>> portable_blob_lengths();
    Result<quenlatch_protocol::Bytes> portable_blob(std::string_view id);
    Result<portable::SealedHostedManifest> seal_hosted_manifest(std::string_view file_version);
    Result<quenlatch_crypto::envelope::Manifest> open_hosted_manifest(std::string_view bytes);
    Result<quenlatch_protocol::Bytes> open_portable_file(const quenlatch_crypto::envelope::Manifest& manifest);

    // The doctor report and the blobs file versions lack (doctor.cpp);
    // the figures of the head tree (usage.cpp). They only read.
    Result<quenlatch_protocol::DoctorReport> doctor_report();
    Result<std::vector<std::string>> missing_blob_ids();
    Result<Usage> usage();

    // The asked revision, or the head; the chain's tip is checked either
    // way, and a revision the workspace does not have yet is refused.
    Result<std::uint64_t> revision_or_head(std::optional<std::uint64_t> revision);

private:
    // The chain verified and the head row compared with its tip: the end of
    // `open` and `open_with_keys`.
    static Result<Workspace> verified(const std::filesystem::path& directory, Connection connection,
                                      WorkspaceKeys keys, std::string id, std::string key_provider);

    Workspace(std::filesystem::path root, Connection connection, WorkspaceKeys keys, std::string id,
              std::string key_provider)
        : key_provider_(std::move(key_provider)),
          id_(std::move(id)),
          keys_(std::move(keys)),
          connection_(std::move(connection)),
          root_(std::move(root)) {}

    // Declared in reverse of their release (members are destroyed last to
    // first): the cache, the path, then the connection, then the keys, then the texts.
    std::string key_provider_;
    std::string id_;
    WorkspaceKeys keys_;
    Connection connection_;
    std::filesystem::path root_;
    HeadTreeCache head_tree_;
    upload::UploadMemory uploads_in_flight_;
    CheckoutReads checkout_reads_;
    unsigned parallelism_ = std::max(std::thread::hardware_concurrency(), 1u);
};

}  // namespace quenlatch_store::sqlite
