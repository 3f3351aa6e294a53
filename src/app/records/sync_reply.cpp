/*
 * Reads the replies of a sync and of a backup, and words the one-line notice shown after a sync.
 * The decoders parse the text and hand the document to the envelope readers, which call one small
 * reader for each nested object. syncNotice runs the sync half of that path itself, so it takes
 * raw output and not an envelope. Hosted counts and revisions can arrive in several places, and
 * queuedOffline and hostedRevision settle which one counts.
 */
#include "records/sync_reply.hpp"

namespace olto_app::records {

namespace {

Read<SyncResult> readSyncResult(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "data"));
  SyncResult result;
  OLTO_READ(result.mode, requiredText(*object, "mode"));
  // An unsigned JSON number, whereas the backup receipt below carries its head revision as text.
  OLTO_READ(result.revision, requiredUnsigned(*object, "revision"));
  OLTO_READ(result.message, requiredText(*object, "message"));
  return result;
}

// Unwraps one more level: {"local": {"data": {...}}} yields the same SyncResult as a plain
// {"data": {...}}.
Read<SyncResult> readLocalWrapper(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "local"));
  return requiredRecord<SyncResult>(*object, "data", readSyncResult);
}

// Both numbers are required once the object is there: a reply may leave out "r2", but an "r2" that
// lacks either number fails the whole envelope.
Read<CloudSyncResult> readCloudSyncResult(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "r2"));
  CloudSyncResult result;
  OLTO_READ(result.head_revision, requiredUnsigned(*object, "head_revision"));
  OLTO_READ(result.extents_uploaded, requiredUnsigned(*object, "extents_uploaded"));
  return result;
}

// Every member is optional, so an empty object is a valid push. Absent members stay empty rather
// than becoming 0, which queuedOffline and hostedRevision rely on to know when to look elsewhere.
Read<HostedPushResult> readHostedPush(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "push"));
  HostedPushResult push;
  OLTO_READ(push.drive_id, optionalText(*object, "drive_id"));
  OLTO_READ(push.pushed_revisions, optionalInteger(*object, "pushed_revisions"));
  OLTO_READ(push.blobs_uploaded, optionalInteger(*object, "blobs_uploaded"));
  OLTO_READ(push.blobs_deduplicated, optionalInteger(*object, "blobs_deduplicated"));
  OLTO_READ(push.drained_offline, optionalInteger(*object, "drained_offline"));
  OLTO_READ(push.queued_offline, optionalInteger(*object, "queued_offline"));
  OLTO_READ(push.remote_head_revision, optionalUnsigned(*object, "remote_head_revision"));
  return push;
}

Read<HostedPullResult> readHostedPull(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "pull"));
  HostedPullResult pull;
  OLTO_READ(pull.drive_id, optionalText(*object, "drive_id"));
  OLTO_READ(pull.pulled_revisions, optionalInteger(*object, "pulled_revisions"));
  OLTO_READ(pull.blobs_downloaded, optionalInteger(*object, "blobs_downloaded"));
  OLTO_READ(pull.local_head_revision, optionalUnsigned(*object, "local_head_revision"));
  OLTO_READ(pull.remote_head_revision, optionalUnsigned(*object, "remote_head_revision"));
  OLTO_READ(pull.directory_refreshed, optionalFlag(*object, "directory_refreshed"));
  return pull;
}

Read<HostedSyncResult> readHostedSync(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "hosted"));
  HostedSyncResult hosted;
  // Either half may be missing, but one that is present and malformed fails the hosted part, and
  // the envelope with it.
  OLTO_READ(hosted.push, optionalRecord<HostedPushResult>(*object, "push", readHostedPush));
  OLTO_READ(hosted.pull, optionalRecord<HostedPullResult>(*object, "pull", readHostedPull));
  OLTO_READ(hosted.remote_revision, optionalUnsigned(*object, "remote_revision"));
  OLTO_READ(hosted.queued_offline, optionalInteger(*object, "queued_offline"));
  OLTO_READ(hosted.pending_offline_commits, optionalInteger(*object, "pending_offline_commits"));
  return hosted;
}

Read<BackupReceipt> readBackupReceipt(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "data"));
  BackupReceipt receipt;
  OLTO_READ(receipt.workspace_id, requiredText(*object, "workspace_id"));
  OLTO_READ(receipt.head_revision, requiredText(*object, "head_revision"));
  OLTO_READ(receipt.head_hash, requiredText(*object, "head_hash"));
  OLTO_READ(receipt.tree_hash, requiredText(*object, "tree_hash"));
  OLTO_READ(receipt.created_at, requiredText(*object, "created_at"));
  // The only optional member of the receipt; without any of the others the backup reply is a
  // failure.
  OLTO_READ(receipt.recovery_credential, optionalText(*object, "recovery_credential"));
  return receipt;
}

// Commits still waiting for the hosted service: the push half's count first.
std::int64_t queuedOffline(const HostedSyncResult& hosted) {
  // A count of 0 that is present is an answer too: with 0 here and 4 in the outer
  // `queued_offline`, the result is 0.
  if (hosted.push && hosted.push->queued_offline) {
    return *hosted.push->queued_offline;
  }
  // The outer count comes next, then the pending commits, then 0. With only
  // `pending_offline_commits` at 3, the result is 3.
  return hosted.queued_offline.value_or(hosted.pending_offline_commits.value_or(0));
}

// Picks the remote head to show: the pull's, then the push's, then the outer one, and the local
// revision when the reply names none. With no number in the pull, 12 in the push, 11 outside and
// 10 locally, it gives 12.
std::uint64_t hostedRevision(const HostedSyncResult& hosted, std::uint64_t local) {
  if (hosted.pull && hosted.pull->remote_head_revision) {
    return *hosted.pull->remote_head_revision;
  }
  if (hosted.push && hosted.push->remote_head_revision) {
    return *hosted.push->remote_head_revision;
  }
  return hosted.remote_revision.value_or(local);
}

}  // namespace

Read<SyncEnvelope> readSyncEnvelope(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "sync"));
  SyncEnvelope envelope;
  // When "local" is there, a top-level "data" is not looked at, so it cannot make up for a broken
  // "local". Without "local", "data" is required.
  if (const nlohmann::json* local = member(*object, "local"); local != nullptr) {
    OLTO_READ(envelope.data, readLocalWrapper(*local));
  } else {
    OLTO_READ(envelope.data, requiredRecord<SyncResult>(*object, "data", readSyncResult));
  }
  // Both targets are optional and may appear together; syncNotice decides which of them is named.
  OLTO_READ(envelope.r2, optionalRecord<CloudSyncResult>(*object, "r2", readCloudSyncResult));
  OLTO_READ(envelope.hosted, optionalRecord<HostedSyncResult>(*object, "hosted", readHostedSync));
  return envelope;
}

Read<SyncEnvelope> decodeSyncEnvelope(std::string_view output) {
  OLTO_READ(const nlohmann::json document, parseDocument(output));
  return readSyncEnvelope(document);
}

Read<BackupEnvelope> readBackupEnvelope(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "backup"));
  OLTO_READ(BackupReceipt receipt, requiredRecord<BackupReceipt>(*object, "data", readBackupReceipt));
  return BackupEnvelope{std::move(receipt)};
}

Read<BackupEnvelope> decodeBackupEnvelope(std::string_view output) {
  OLTO_READ(const nlohmann::json document, parseDocument(output));
  return readBackupEnvelope(document);
}

std::optional<SyncNotice> syncNotice(std::string_view output) {
  const auto envelope = decodeSyncEnvelope(output);
  // Output that cannot be read gives no notice at all, so a caller has to handle the empty result.
  if (!envelope) {
    return std::nullopt;
  }
  const std::string revision = std::to_string(envelope->data.revision);
  // Comes before the hosted and backup cases so that a conflict is not hidden behind a "Synced"
  // text. This is the only notice with its flag set to true.
  if (envelope->data.mode == "conflict") {
    return SyncNotice{"Sync found a conflict to review", true};
  }
  if (envelope->hosted) {
    // Queued commits mean that the cloud does not have everything yet, so the notice claims a
    // local sync only: revision 42 with 3 waiting gives "Synced locally · rev 42 (3 queued
    // offline)". Zero or a negative count goes on to the cloud text.
    if (const std::int64_t queued = queuedOffline(*envelope->hosted); queued >= 1) {
      return SyncNotice{"Synced locally · rev " + revision + " (" + std::to_string(queued) + " queued offline)", false};
    }
    // Shows the remote head, which can differ from the local revision used in the other texts.
    return SyncNotice{
        "Synced to Olto Drive Cloud · rev " + std::to_string(hostedRevision(*envelope->hosted, envelope->data.revision)),
        false};
  }
  // Reached only without a hosted part, so hosted wins when both are present. The number shown is
  // the local revision, not the `head_revision` of "r2".
  if (envelope->r2) {
    return SyncNotice{"Synced to encrypted backup · rev " + revision, false};
  }
  return SyncNotice{"Synced locally · rev " + revision, false};
}

}  // namespace olto_app::records
