/*
 * Turns the JSON of an overview into typed records. decodeOverview parses the text and passes the
 * document to readOverview, which gives each nested object to a reader of its own. A reader first
 * checks that it has an object, then fills its record field by field, and OLTO_READ returns the
 * first failure straight up to the caller, so no half-filled overview gets out. A nested record
 * that is optional may be absent or null, but once present it must be complete. The remaining
 * functions turn stored codes and actor names into display text and recognize instruction refusals
 * by their reason.
 */
#include "records/overview.hpp"


namespace olto_app::records {

namespace {

Read<WorkspaceStatus> readWorkspaceStatus(const nlohmann::json& value) {
  // The label passed here appears only in the message for a value that is not an object; failures
  // of single fields name their own key.
  OLTO_READ(const nlohmann::json* object, requireObject(value, "workspace"));
  WorkspaceStatus status;
  OLTO_READ(status.workspace_id, optionalText(*object, "workspace_id"));
  OLTO_READ(status.root, requiredText(*object, "root"));
  OLTO_READ(status.head_revision, requiredText(*object, "head_revision"));
  // The count is read as text, so a JSON number here is a type mismatch.
  OLTO_READ(status.revision_count, requiredText(*object, "revision_count"));
  OLTO_READ(status.key_provider, requiredText(*object, "key_provider"));
  return status;
}

Read<Usage> readUsage(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "usage"));
  Usage usage;
  // Both figures are read as doubles, so integers and fractions pass, and whole numbers above 2^53
  // may be rounded.
  OLTO_READ(usage.storage_bytes, requiredDouble(*object, "storage_bytes"));
  OLTO_READ(usage.files, requiredDouble(*object, "files"));
  return usage;
}

Read<DiskInfo> readDiskInfo(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "disk"));
  DiskInfo disk;
  OLTO_READ(disk.total_bytes, requiredDouble(*object, "total_bytes"));
  OLTO_READ(disk.available_bytes, requiredDouble(*object, "available_bytes"));
  return disk;
}

Read<MountInfo> readMountInfo(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "mount"));
  MountInfo mount;
  OLTO_READ(mount.destination, requiredText(*object, "destination"));
  OLTO_READ(mount.exists, requiredFlag(*object, "exists"));
  OLTO_READ(mount.native, requiredFlag(*object, "native"));
  OLTO_READ(mount.linked, requiredFlag(*object, "linked"));
  // Left empty when absent, so that not reported stays distinct from false. The three flags above
  // have no such state and must be present.
  OLTO_READ(mount.native_ready, optionalFlag(*object, "native_ready"));
  return mount;
}

Read<Speed> readSpeed(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "speed"));
  Speed speed;
  OLTO_READ(speed.write_mb_per_second, requiredDouble(*object, "write_mb_per_second"));
  OLTO_READ(speed.read_mb_per_second, requiredDouble(*object, "read_mb_per_second"));
  OLTO_READ(speed.small_files_per_second, requiredDouble(*object, "small_files_per_second"));
  // Required like the rates, and read as a plain number; a time given as text would fail.
  OLTO_READ(speed.measured_at, requiredDouble(*object, "measured_at"));
  OLTO_READ(speed.native, optionalFlag(*object, "native"));
  return speed;
}

Read<CloudSnapshot> readCloudSnapshot(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "snapshot"));
  CloudSnapshot snapshot;
  // tolerantCounter returns an optional and not a Read, so it is assigned without OLTO_READ. 17
  // and "17" both give 17, and an unreadable value leaves the field empty without failing the
  // snapshot.
  snapshot.head_revision = tolerantCounter(*object, "head_revision");
  OLTO_READ(snapshot.created_at, optionalText(*object, "created_at"));
  return snapshot;
}

// An empty object is valid here and reads as not configured, not connected and without saved
// credentials. The flags may be left out, but one of another type still fails.
Read<CloudStatus> readCloudStatus(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "cloud"));
  CloudStatus cloud;
  OLTO_READ(cloud.configured, flagFalseIfAbsent(*object, "configured"));
  OLTO_READ(cloud.connected, flagFalseIfAbsent(*object, "connected"));
  OLTO_READ(cloud.credentials_saved, flagFalseIfAbsent(*object, "credentials_saved"));
  OLTO_READ(cloud.error, optionalText(*object, "error"));
  // A null or absent snapshot leaves the field empty. A snapshot that is present but not an object
  // fails the cloud record, and with it the overview.
  OLTO_READ(cloud.snapshot, optionalRecord<CloudSnapshot>(*object, "snapshot", readCloudSnapshot));
  return cloud;
}

Read<HostedOverview> readHostedOverview(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "hosted"));
  HostedOverview hosted;
  OLTO_READ(hosted.connected, flagFalseIfAbsent(*object, "connected"));
  OLTO_READ(hosted.drive_id, optionalText(*object, "drive_id"));
  OLTO_READ(hosted.edge_url, optionalText(*object, "edge_url"));
  // The two counters read with tolerantCounter accept text and ignore what they cannot read, but
  // pending_offline_commits is strict. The text "3" gives 3 for remote_revision and a failure for
  // pending_offline_commits.
  hosted.remote_revision = tolerantCounter(*object, "remote_revision");
  OLTO_READ(hosted.pending_offline_commits, optionalInteger(*object, "pending_offline_commits"));
  hosted.last_sync_at = tolerantCounter(*object, "last_sync_at");
  return hosted;
}

Read<RecoveryOverview> readRecoveryOverview(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "recovery"));
  RecoveryOverview recovery;
  // An absent flag reads as false, so a recovery object without any keys is accepted.
  OLTO_READ(recovery.configured, flagFalseIfAbsent(*object, "configured"));
  OLTO_READ(recovery.key_id, optionalText(*object, "key_id"));
  return recovery;
}

// The id, name and both paths are required, and the rest may be absent. Although the box itself is
// optional in the overview, one that is present without its mount_path fails the whole overview.
Read<ActiveBoxOverview> readActiveBoxOverview(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "active_box"));
  ActiveBoxOverview box;
  OLTO_READ(box.id, requiredText(*object, "id"));
  OLTO_READ(box.name, requiredText(*object, "name"));
  OLTO_READ(box.workspace_path, requiredText(*object, "workspace_path"));
  OLTO_READ(box.mount_path, requiredText(*object, "mount_path"));
  OLTO_READ(box.description, optionalText(*object, "description"));
  OLTO_READ(box.hosted_drive_id, optionalText(*object, "hosted_drive_id"));
  OLTO_READ(box.template_id, optionalText(*object, "template_id"));
  OLTO_READ(box.template_name, optionalText(*object, "template_name"));
  // The tool counts stay empty when absent, which keeps unknown distinct from 0.
  OLTO_READ(box.mcp_tool_count, optionalInteger(*object, "mcp_tool_count"));
  OLTO_READ(box.cli_tool_count, optionalInteger(*object, "cli_tool_count"));
  return box;
}

Read<Profile> readProfile(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "profile"));
  Profile profile;
  // The email alone may be absent; every other field fails the profile when missing or null.
  OLTO_READ(profile.email, optionalText(*object, "email"));
  OLTO_READ(profile.display_name, requiredText(*object, "display_name"));
  OLTO_READ(profile.organization, requiredText(*object, "organization"));
  OLTO_READ(profile.role, requiredText(*object, "role"));
  OLTO_READ(profile.verification_required, requiredFlag(*object, "verification_required"));
  OLTO_READ(profile.api_url, requiredText(*object, "api_url"));
  // Kept as the text received: it is not parsed or checked as a date here.
  OLTO_READ(profile.expires_at, requiredText(*object, "expires_at"));
  return profile;
}

Read<Account> readAccount(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "account"));
  Account account;
  OLTO_READ(account.signed_in, requiredFlag(*object, "signed_in"));
  // The profile is read independently of signed_in. Nothing here ties the two together, so code
  // using the account must check that a profile is present even when signed_in is true.
  OLTO_READ(account.profile, optionalRecord<Profile>(*object, "profile", readProfile));
  OLTO_READ(account.reason, optionalText(*object, "reason"));
  return account;
}

Read<ConflictActor> readConflictActor(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "actor"));
  ConflictActor actor;
  // The name may be absent or empty; actorDisplayName supplies the substitute when it is shown.
  OLTO_READ(actor.actor, optionalText(*object, "actor"));
  return actor;
}

}  // namespace

std::string WorkspaceStatus::keyCustodyDisplayName() const {
  if (key_provider == "0600-file") {
    return "Owner-only key file (0600)";
  }
  if (key_provider == "macos-keychain") {
    return "Secret Service keyring";
  }
  if (key_provider == "passphrase-argon2id") {
    return "Passphrase (Argon2id)";
  }
  // A provider without a case above is shown under its raw code. The comparisons are exact, so a
  // different spelling or letter case also ends here.
  return key_provider;
}

bool isInstructionRefusal(std::string_view text) {
  // The engine's own refusal texts, word for word: a stale base on a file
  // that merely mentions rules is no guardrail.
  return text == "protected instruction paths require the instruct grant" ||
         text == "replacing an instruction ancestor requires the instruct grant";
}

// Rests on the exact reason text: a change of case, an added full stop or a longer sentence around
// the phrase makes this false.
bool Conflict::isInstructionGuardrail() const { return isInstructionRefusal(reason); }

std::string Conflict::actorDisplayName() const {
  // The tests run from the outside in, since each optional must hold a value before it is
  // followed. A missing actor, an actor without a name and an empty name all give "Agent".
  if (actor && actor->actor && !actor->actor->empty()) {
    return *actor->actor;
  }
  return "Agent";
}

Read<Conflict> readConflict(const nlohmann::json& value) {
  // The label is the name of the list, because readOverview calls this for each element of
  // "conflicts".
  OLTO_READ(const nlohmann::json* object, requireObject(value, "conflicts"));
  Conflict conflict;
  OLTO_READ(conflict.conflict_id, requiredText(*object, "conflict_id"));
  OLTO_READ(conflict.actor, optionalRecord<ConflictActor>(*object, "actor", readConflictActor));
  OLTO_READ(conflict.reason, requiredText(*object, "reason"));
  OLTO_READ(conflict.created_at, requiredText(*object, "created_at"));
  return conflict;
}

Read<Overview> readOverview(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "overview"));
  Overview overview;
  // Cloud, account, disk and mount are required, so an overview lacking one of them fails. The
  // fields are read in this order, and when several are broken, the first one here is the one
  // reported.
  OLTO_READ(overview.cloud, requiredRecord<CloudStatus>(*object, "cloud", readCloudStatus));
  OLTO_READ(overview.account, requiredRecord<Account>(*object, "account", readAccount));
  OLTO_READ(overview.authorized, requiredFlag(*object, "authorized"));
  OLTO_READ(overview.workspace_exists, requiredFlag(*object, "workspace_exists"));
  // This does not depend on workspace_exists: the flag and the record are read separately, and no
  // check compares them.
  OLTO_READ(overview.workspace, optionalRecord<WorkspaceStatus>(*object, "workspace", readWorkspaceStatus));
  OLTO_READ(overview.usage, optionalRecord<Usage>(*object, "usage", readUsage));
  // One conflict that cannot be read fails the whole overview. An absent list leaves the field
  // empty, while an empty array gives a present list with no conflicts.
  OLTO_READ(overview.conflicts, optionalRecordList<Conflict>(*object, "conflicts", readConflict));
  OLTO_READ(overview.disk, requiredRecord<DiskInfo>(*object, "disk", readDiskInfo));
  OLTO_READ(overview.mount, requiredRecord<MountInfo>(*object, "mount", readMountInfo));
  OLTO_READ(overview.speed, optionalRecord<Speed>(*object, "speed", readSpeed));
  OLTO_READ(overview.error, optionalText(*object, "error"));
  OLTO_READ(overview.hosted, optionalRecord<HostedOverview>(*object, "hosted", readHostedOverview));
  OLTO_READ(overview.recovery, optionalRecord<RecoveryOverview>(*object, "recovery", readRecoveryOverview));
  // A strict integer: a fraction or a text fails the overview, whereas absent or null leaves the
  // count empty.
  OLTO_READ(overview.staged_count, optionalInteger(*object, "staged_count"));
  OLTO_READ(overview.active_box, optionalRecord<ActiveBoxOverview>(*object, "active_box", readActiveBoxOverview));
  OLTO_READ(overview.box_count, optionalInteger(*object, "box_count"));
  return overview;
}

Read<Overview> decodeOverview(std::string_view output) {
  // Text that is not JSON fails here with the general message. Valid JSON that is not an object
  // gets past this line and is refused by readOverview with a type mismatch at "overview".
  OLTO_READ(const nlohmann::json document, parseDocument(output));
  return readOverview(document);
}

}  // namespace olto_app::records
