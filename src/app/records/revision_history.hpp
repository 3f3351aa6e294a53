#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_fields.hpp"

namespace olto_app::records {

// A revision number: unsigned 64-bit decimal digits after an optional "+";
// none for any other text.
std::optional<std::uint64_t> revisionNumber(std::string_view sequence);

// Who made a revision: the log prints a bare text or an object.
struct RevisionActor {
  std::string actor;
  std::optional<std::string> session;
  std::optional<std::string> task;
  std::optional<std::string> summary;
};

// One file-tree entry as the log prints it.
struct EntryRef {
  std::optional<std::string> path;
  std::optional<std::string> node_id;
  std::optional<std::string> version;
  std::optional<std::string> kind;
  // Permission bits only: set-id and sticky bits are never carried on.
  std::optional<std::uint32_t> mode;
  std::optional<std::string> length;
  std::optional<std::string> content_id;
  std::optional<std::string> file_version;
  std::optional<std::string> symlink;
};

struct ChangeRecord {
  std::optional<std::string> operation;
  std::optional<EntryRef> before;
  std::optional<EntryRef> after;
  std::optional<std::string> path;

  std::optional<std::string> displayPath() const;
  std::string operationBadge() const;
};

struct Revision {
  std::string sequence;
  std::string timestamp;
  std::optional<RevisionActor> actor;
  std::optional<std::vector<ChangeRecord>> changes;

  const std::string& id() const { return sequence; }
  std::optional<std::uint64_t> number() const { return revisionNumber(sequence); }
  std::string actorName() const;
  std::string actorBadge() const;
  std::string summary() const;
};

struct HistoryEnvelope {
  std::vector<Revision> data;
};

// The owner's own actor names; only these get the owner's badge and tint.
bool isOwnerActor(std::string_view actor);

// An entry's or operation's "mode": a JSON number of 32 bits, of which only
// the permission bits are kept.
Read<std::optional<std::uint32_t>> readPermissionMode(const nlohmann::json& object);

Read<RevisionActor> readRevisionActor(const nlohmann::json& value);
Read<EntryRef> readEntryRef(const nlohmann::json& value);
Read<HistoryEnvelope> readHistoryEnvelope(const nlohmann::json& value);
// The log command's whole standard output.
Read<HistoryEnvelope> decodeHistoryEnvelope(std::string_view output);

}  // namespace olto_app::records
