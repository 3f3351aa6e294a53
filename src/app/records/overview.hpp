/*
 * Holds the overview command's answer as plain records, with Overview at the root owning the
 * others by value. Output text enters through decodeOverview, while readOverview and readConflict
 * start from JSON that is already parsed. Each reader returns a Read, so a caller has to check for
 * failure before using the record. Optional members keep an absent value apart from zero, false or
 * empty text; the plain members start from defaults.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_fields.hpp"

namespace olto_app::records {

// The records of what `overview` prints, member for member with its keys.

struct WorkspaceStatus {
  std::optional<std::string> workspace_id;
  std::string root;
  // Text here, while CloudSnapshot and HostedOverview hold revisions as 64-bit numbers, so
  // comparing them needs a conversion first.
  std::string head_revision;
  std::string revision_count;
  std::string key_provider;

  std::string keyCustodyDisplayName() const;
};

// Doubles hold whole numbers exactly up to 2^53; a larger byte total may be rounded.
struct Usage {
  double storage_bytes = 0;
  double files = 0;
};

struct DiskInfo {
  double total_bytes = 0;
  double available_bytes = 0;
};

struct MountInfo {
  std::string destination;
  bool exists = false;
  bool native = false;
  bool linked = false;
  // Three states: no value, false and true. Test for presence first, since an empty optional is
  // not a "not ready".
  std::optional<bool> native_ready;
};

struct Speed {
  double write_mb_per_second = 0;
  double read_mb_per_second = 0;
  double small_files_per_second = 0;
  double measured_at = 0;
  std::optional<bool> native;
};

struct CloudSnapshot {
  std::optional<std::uint64_t> head_revision;
  std::optional<std::string> created_at;
};

struct CloudStatus {
  bool configured = false;
  bool connected = false;
  bool credentials_saved = false;
  std::optional<std::string> error;
  // Nothing in the type ties this to `connected`, so check it for itself before reading the
  // revision inside.
  std::optional<CloudSnapshot> snapshot;
};

struct HostedOverview {
  bool connected = false;
  std::optional<std::string> drive_id;
  std::optional<std::string> edge_url;
  std::optional<std::uint64_t> remote_revision;
  // Signed, unlike the revision above it: comparing the two directly would turn a negative count
  // into a huge unsigned number.
  std::optional<std::int64_t> pending_offline_commits;
  std::optional<std::uint64_t> last_sync_at;
};

struct RecoveryOverview {
  bool configured = false;
  std::optional<std::string> key_id;
};

struct ActiveBoxOverview {
  std::string id;
  std::string name;
  std::string workspace_path;
  std::string mount_path;
  std::optional<std::string> description;
  std::optional<std::string> hosted_drive_id;
  std::optional<std::string> template_id;
  std::optional<std::string> template_name;
  std::optional<std::int64_t> mcp_tool_count;
  std::optional<std::int64_t> cli_tool_count;
};

struct Profile {
  std::optional<std::string> email;
  std::string display_name;
  std::string organization;
  std::string role;
  bool verification_required = false;
  std::string api_url;
  std::string expires_at;
};

struct Account {
  bool signed_in = false;
  std::optional<Profile> profile;
  std::optional<std::string> reason;
};

struct ConflictActor {
  std::optional<std::string> actor;
};

struct Conflict {
  std::string conflict_id;
  // Two layers can be empty, the actor itself and the name inside it; code that wants the name has
  // to test both.
  std::optional<ConflictActor> actor;
  std::string reason;
  std::string created_at;

  // A hold-back of the instruction files' guard rather than of a clash.
  bool isInstructionGuardrail() const;
  std::string actorDisplayName() const;
};

struct Overview {
  CloudStatus cloud;
  Account account;
  bool authorized = false;
  bool workspace_exists = false;
  std::optional<WorkspaceStatus> workspace;
  std::optional<Usage> usage;
  // An empty optional and an empty list are different states, so a count has to check the optional
  // before asking for the size.
  std::optional<std::vector<Conflict>> conflicts;
  DiskInfo disk;
  MountInfo mount;
  std::optional<Speed> speed;
  std::optional<std::string> error;
  std::optional<HostedOverview> hosted;
  std::optional<RecoveryOverview> recovery;
  std::optional<std::int64_t> staged_count;
  std::optional<ActiveBoxOverview> active_box;
  std::optional<std::int64_t> box_count;
};

// The planner's refusal of a change to an agent-instruction file, as it
// words it (without the error's kind before it).
bool isInstructionRefusal(std::string_view text);

Read<Conflict> readConflict(const nlohmann::json& value);
Read<Overview> readOverview(const nlohmann::json& value);
// The overview command's whole standard output.
Read<Overview> decodeOverview(std::string_view output);

}  // namespace olto_app::records
