/*
 * Converts the typed overview record into nested maps that screens can read by key.
 * overviewVariant builds the outer map and calls one helper for each larger nested record, while
 * small ones are built in place. A nested record that is optional gets its key only when it holds
 * a value, so a reader must test for the key before going deeper. The functions keep no state and
 * only read their argument. The keys are plain strings that the compiler does not check against
 * their readers.
 */
#include "model/drive/overview_variant.hpp"

#include <QVariantList>

#include "model/support/variant_fields.hpp"

namespace olto_app {

namespace {

QVariantMap accountVariant(const records::Account& account) {
  QVariantMap map;
  // Written with or without a profile, so a reader should take the sign-in state from this flag
  // and not from the presence of "profile".
  map.insert(QStringLiteral("signed_in"), account.signed_in);
  if (account.profile) {
    // Bound by reference to the optional's value, which is valid only inside this check.
    const records::Profile& profile = *account.profile;
    QVariantMap profileMap;
    putText(profileMap, "email", profile.email);
    profileMap.insert(QStringLiteral("display_name"), qText(profile.display_name));
    profileMap.insert(QStringLiteral("organization"), qText(profile.organization));
    profileMap.insert(QStringLiteral("role"), qText(profile.role));
    profileMap.insert(QStringLiteral("verification_required"), profile.verification_required);
    profileMap.insert(QStringLiteral("api_url"), qText(profile.api_url));
    profileMap.insert(QStringLiteral("expires_at"), qText(profile.expires_at));
    map.insert(QStringLiteral("profile"), profileMap);
  }
  // The reason belongs to the account and not to the profile, so it can be there when no profile
  // is.
  putText(map, "reason", account.reason);
  return map;
}

// The three flags are written in any case, so a screen can tell "configured but not connected"
// from "not configured" without testing for keys.
QVariantMap cloudVariant(const records::CloudStatus& cloud) {
  QVariantMap map;
  map.insert(QStringLiteral("configured"), cloud.configured);
  map.insert(QStringLiteral("connected"), cloud.connected);
  map.insert(QStringLiteral("credentials_saved"), cloud.credentials_saved);
  putText(map, "error", cloud.error);
  if (cloud.snapshot) {
    QVariantMap snapshot;
    // The head revision goes through putCounter because a script number is a double:
    // 9007199254740993 would turn into 9007199254740992, while its text stays exact.
    putCounter(snapshot, "head_revision", cloud.snapshot->head_revision);
    putText(snapshot, "created_at", cloud.snapshot->created_at);
    map.insert(QStringLiteral("snapshot"), snapshot);
  }
  return map;
}

QVariantMap workspaceVariant(const records::WorkspaceStatus& workspace) {
  QVariantMap map;
  putText(map, "workspace_id", workspace.workspace_id);
  map.insert(QStringLiteral("root"), qText(workspace.root));
  map.insert(QStringLiteral("head_revision"), qText(workspace.head_revision));
  map.insert(QStringLiteral("revision_count"), qText(workspace.revision_count));
  map.insert(QStringLiteral("key_provider"), qText(workspace.key_provider));
  // Computed by the record and not one of its stored members, hence the different spelling of the
  // key. The raw key_provider stays beside it for code that must compare values.
  map.insert(QStringLiteral("keyCustodyDisplayName"), qText(workspace.keyCustodyDisplayName()));
  return map;
}

QVariantMap mountVariant(const records::MountInfo& mount) {
  QVariantMap map;
  map.insert(QStringLiteral("destination"), qText(mount.destination));
  map.insert(QStringLiteral("exists"), mount.exists);
  map.insert(QStringLiteral("native"), mount.native);
  map.insert(QStringLiteral("linked"), mount.linked);
  // Unlike the plain flags above, this one goes through putFlag, so a reader must allow for a
  // missing key and not take that for a false answer.
  putFlag(map, "native_ready", mount.native_ready);
  return map;
}

// The rates and the time of measurement are inserted as they are; just the native flag can be
// absent.
QVariantMap speedVariant(const records::Speed& speed) {
  QVariantMap map;
  map.insert(QStringLiteral("write_mb_per_second"), speed.write_mb_per_second);
  map.insert(QStringLiteral("read_mb_per_second"), speed.read_mb_per_second);
  map.insert(QStringLiteral("small_files_per_second"), speed.small_files_per_second);
  map.insert(QStringLiteral("measured_at"), speed.measured_at);
  putFlag(map, "native", speed.native);
  return map;
}

QVariantMap hostedVariant(const records::HostedOverview& hosted) {
  QVariantMap map;
  map.insert(QStringLiteral("connected"), hosted.connected);
  putText(map, "drive_id", hosted.drive_id);
  putText(map, "edge_url", hosted.edge_url);
  // Both the remote revision and the sync time go through putCounter and so arrive as text;
  // convert them before calculating or comparing by size, since "9" sorts after "10" as text.
  putCounter(map, "remote_revision", hosted.remote_revision);
  putInteger(map, "pending_offline_commits", hosted.pending_offline_commits);
  putCounter(map, "last_sync_at", hosted.last_sync_at);
  return map;
}

// The id, name and two paths are present for any active box. The description, hosted drive,
// template and tool counts are optional, and a missing count means unknown, which differs from a
// count of 0.
QVariantMap activeBoxVariant(const records::ActiveBoxOverview& box) {
  QVariantMap map;
  map.insert(QStringLiteral("id"), qText(box.id));
  map.insert(QStringLiteral("name"), qText(box.name));
  map.insert(QStringLiteral("workspace_path"), qText(box.workspace_path));
  map.insert(QStringLiteral("mount_path"), qText(box.mount_path));
  putText(map, "description", box.description);
  putText(map, "hosted_drive_id", box.hosted_drive_id);
  putText(map, "template_id", box.template_id);
  putText(map, "template_name", box.template_name);
  putInteger(map, "mcp_tool_count", box.mcp_tool_count);
  putInteger(map, "cli_tool_count", box.cli_tool_count);
  return map;
}

}  // namespace

// Used for the list inside the overview and, being declared in the header, for single conflicts
// elsewhere, so a change of keys here reaches both.
QVariantMap conflictVariant(const records::Conflict& conflict) {
  QVariantMap map;
  map.insert(QStringLiteral("conflict_id"), qText(conflict.conflict_id));
  // The actor stays a nested map, so its name is read as actor.actor, and the outer key is missing
  // when the conflict names no actor.
  if (conflict.actor) {
    QVariantMap actor;
    putText(actor, "actor", conflict.actor->actor);
    map.insert(QStringLiteral("actor"), actor);
  }
  map.insert(QStringLiteral("reason"), qText(conflict.reason));
  map.insert(QStringLiteral("created_at"), qText(conflict.created_at));
  // Set outside the check above: the record supplies a display name whether or not it has an
  // actor, so a screen can show this key without testing for one.
  map.insert(QStringLiteral("actorDisplayName"), qText(conflict.actorDisplayName()));
  map.insert(QStringLiteral("isInstructionGuardrail"), conflict.isInstructionGuardrail());
  return map;
}

QVariantMap overviewVariant(const records::Overview& overview) {
  QVariantMap map;
  map.insert(QStringLiteral("cloud"), cloudVariant(overview.cloud));
  map.insert(QStringLiteral("account"), accountVariant(overview.account));
  map.insert(QStringLiteral("authorized"), overview.authorized);
  // Kept apart from the optional "workspace" below, so a screen can read whether one exists
  // without looking into that map.
  map.insert(QStringLiteral("workspace_exists"), overview.workspace_exists);
  if (overview.workspace) {
    map.insert(QStringLiteral("workspace"), workspaceVariant(*overview.workspace));
  }
  if (overview.usage) {
    map.insert(QStringLiteral("usage"), QVariantMap{{QStringLiteral("storage_bytes"), overview.usage->storage_bytes},
                                                    {QStringLiteral("files"), overview.usage->files}});
  }
  // An absent list leaves the key out, while a list with no entries gives an empty "conflicts".
  // The two stay distinguishable: not reported, and reported as none.
  if (overview.conflicts) {
    QVariantList conflicts;
    for (const records::Conflict& conflict : *overview.conflicts) {
      conflicts.append(conflictVariant(conflict));
    }
    map.insert(QStringLiteral("conflicts"), conflicts);
  }
  // Disk and mount are plain members of the overview, so their keys are there in any overview,
  // unlike the optional blocks around them.
  map.insert(QStringLiteral("disk"), QVariantMap{{QStringLiteral("total_bytes"), overview.disk.total_bytes},
                                                 {QStringLiteral("available_bytes"), overview.disk.available_bytes}});
  map.insert(QStringLiteral("mount"), mountVariant(overview.mount));
  if (overview.speed) {
    map.insert(QStringLiteral("speed"), speedVariant(*overview.speed));
  }
  putText(map, "error", overview.error);
  if (overview.hosted) {
    map.insert(QStringLiteral("hosted"), hostedVariant(*overview.hosted));
  }
  // A missing "recovery" means that nothing was reported; a recovery key not yet set up shows as
  // "configured" being false inside the map.
  if (overview.recovery) {
    QVariantMap recovery;
    recovery.insert(QStringLiteral("configured"), overview.recovery->configured);
    putText(recovery, "key_id", overview.recovery->key_id);
    map.insert(QStringLiteral("recovery"), recovery);
  }
  putInteger(map, "staged_count", overview.staged_count);
  if (overview.active_box) {
    map.insert(QStringLiteral("active_box"), activeBoxVariant(*overview.active_box));
  }
  // Absent and 0 differ here as well, so a reader needs its own default for a missing count.
  putInteger(map, "box_count", overview.box_count);
  return map;
}

}  // namespace olto_app
