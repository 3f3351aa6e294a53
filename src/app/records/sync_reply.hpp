#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/json_fields.hpp"

namespace olto_app::records {

// What `sync` and `backup` print. These readers are strict: numbers are
// JSON numbers only, and a malformed optional part fails the whole reply.

struct SyncResult {
  std::string mode;
  std::uint64_t revision = 0;
  std::string message;
};

struct CloudSyncResult {
  std::uint64_t head_revision = 0;
  std::uint64_t extents_uploaded = 0;
};

struct HostedPushResult {
  std::optional<std::string> drive_id;
  std::optional<std::int64_t> pushed_revisions;
  std::optional<std::int64_t> blobs_uploaded;
  std::optional<std::int64_t> blobs_deduplicated;
  std::optional<std::int64_t> drained_offline;
  std::optional<std::int64_t> queued_offline;
  std::optional<std::uint64_t> remote_head_revision;
};

struct HostedPullResult {
  std::optional<std::string> drive_id;
  std::optional<std::int64_t> pulled_revisions;
  std::optional<std::int64_t> blobs_downloaded;
  std::optional<std::uint64_t> local_head_revision;
  std::optional<std::uint64_t> remote_head_revision;
  std::optional<bool> directory_refreshed;
};

struct HostedSyncResult {
  std::optional<HostedPushResult> push;
  std::optional<HostedPullResult> pull;
  std::optional<std::uint64_t> remote_revision;
  std::optional<std::int64_t> queued_offline;
  std::optional<std::int64_t> pending_offline_commits;
};

// The daemon's reply alone, or {"local": reply, "r2": …, "hosted": …} when a
// cloud step ran; `data` is the local step's result either way.
struct SyncEnvelope {
  SyncResult data;
  std::optional<CloudSyncResult> r2;
  std::optional<HostedSyncResult> hosted;
};

struct BackupReceipt {
  std::string workspace_id;
  std::string head_revision;
  std::string head_hash;
  std::string tree_hash;
  std::string created_at;
  // A secret: kept in memory only, never logged or passed on a command line.
  std::optional<std::string> recovery_credential;
};

struct BackupEnvelope {
  BackupReceipt data;
};

Read<SyncEnvelope> readSyncEnvelope(const nlohmann::json& value);
Read<SyncEnvelope> decodeSyncEnvelope(std::string_view output);
Read<BackupEnvelope> readBackupEnvelope(const nlohmann::json& value);
Read<BackupEnvelope> decodeBackupEnvelope(std::string_view output);

struct SyncNotice {
  std::string text;
  bool error = false;
};

// The notice for what `sync` printed, or none when the reply is unreadable.
std::optional<SyncNotice> syncNotice(std::string_view output);

}  // namespace olto_app::records
