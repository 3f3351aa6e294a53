/*
 * Loads and saves the JSON record of how far a workspace has synced, and maintains its lists. load
 * binds the record to the requested drive and save writes the whole struct; the other methods
 * change the object in memory only, so a change lasts only once the caller saves.
 */
#include "hosted/remote/sync_state.hpp"

#include <algorithm>

#include "hosted/file_read.hpp"
#include "crypto/keys/key_files.hpp"

namespace quenlatch_daemon::remote {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

ProtocolError other_drive(std::string_view file, std::string_view written_for, std::string_view asked_for) {
    return ProtocolError::conflict(std::string(file) + " belongs to hosted drive " + std::string(written_for) +
                                   ", not " + std::string(asked_for) +
                                   "; move it aside to sync this workspace with the new drive");
}

Result<HostedSyncState> HostedSyncState::load(const std::filesystem::path& workspace, std::string_view drive_id) {
    QL_TRY(const std::optional<std::string> text, read_if_present(workspace / kSyncStateFile));
    HostedSyncState state;
    if (text) {
        auto read = quenlatch_protocol::json::from_text<HostedSyncState>(*text);
        // A file that does not parse is reported, not replaced by a fresh state.
        if (!read) return fail(invalid_file(kSyncStateFile, read.error()));
        if (read->drive_id && *read->drive_id != drive_id) return fail(other_drive(kSyncStateFile, *read->drive_id, drive_id));
        state = std::move(*read);
    }
    // Also binds a fresh state and one read without a drive id; the file learns of it at the next
    // save.
    state.drive_id = std::string(drive_id);
    return state;
}

Result<void> HostedSyncState::save(const std::filesystem::path& workspace) const {
    return quenlatch_crypto::keys::write_private_file(workspace / kSyncStateFile, quenlatch_protocol::json::to_indented(*this));
}

void HostedSyncState::remember_operation_id(const std::string& operation_id) {
    // An id already held keeps its place, and so its age.
    if (std::ranges::find(synced_operation_ids, operation_id) != synced_operation_ids.end()) return;
    synced_operation_ids.push_back(operation_id);
    // The oldest ids are at the front: at 1001 the first one goes, and a longer list read from a
    // file is cut to 1000 in one step.
    if (synced_operation_ids.size() > kRememberedOperationIds)
        synced_operation_ids.erase(synced_operation_ids.begin(),
                                   synced_operation_ids.end() - static_cast<std::ptrdiff_t>(kRememberedOperationIds));
}

void HostedSyncState::settle(const std::set<std::string>& written) {
    settle_paths(refused_by_drive, written);
    settle_paths(refused_here, written);
    settle_paths(diverged, written);
}

}  // namespace quenlatch_daemon::remote
