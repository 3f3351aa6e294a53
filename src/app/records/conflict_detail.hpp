#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/json_fields.hpp"
#include "records/revision_history.hpp"

namespace olto_app::records {

// One file operation of a held-back commit.
struct ConflictCandidateOp {
  enum class Kind { write, writeUpload, createDir, symlink, remove, move, unknown };
  // What a write carries: the action must refuse to write anything for a
  // write whose content is missing or not strict Base64.
  enum class Content { absent, invalid, present };

  std::optional<std::string> op;
  std::optional<std::string> path;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> target;
  std::optional<std::string> bytes;
  std::optional<std::string> upload_id;
  // Permission bits only: set-id and sticky bits of an agent's write are dropped.
  std::optional<std::uint32_t> mode;
  std::optional<bool> recursive;

  Kind kind() const;
  std::string badge() const;
  std::optional<std::string> effectivePath() const;
  std::string displayPath() const;
  std::string id() const;
  Content content() const;
  std::optional<std::string> rawData() const;
  std::optional<std::string> decodedUTF8() const;
  bool isTextWrite() const;
  bool isBinaryWrite() const;
};

struct ConflictCandidate {
  std::optional<std::string> base_revision;
  std::optional<std::string> operation_id;
  std::optional<std::vector<ConflictCandidateOp>> operations;
};

struct ConflictInspectDetail {
  std::string conflict_id;
  std::optional<std::string> operation_id;
  std::optional<RevisionActor> actor;
  std::optional<std::string> base_revision;
  std::optional<std::string> comparison_head;
  std::string reason;
  std::string created_at;
  std::optional<ConflictCandidate> candidate;
};

struct ConflictDetailEnvelope {
  ConflictInspectDetail data;
};

// A file's text as `cat` prints it.
struct CatEnvelope {
  std::optional<EntryRef> entry;
  std::string content;
};

// The user's decision for one candidate operation.
struct KeepLocal {
  bool operator==(const KeepLocal&) const = default;
};
struct KeepAgent {
  bool operator==(const KeepAgent&) const = default;
};
struct Edited {
  std::string text;
  bool operator==(const Edited&) const = default;
};
using OpResolution = std::variant<KeepLocal, KeepAgent, Edited>;

Read<ConflictCandidateOp> readConflictCandidateOp(const nlohmann::json& value);
Read<ConflictInspectDetail> readConflictInspectDetail(const nlohmann::json& value);
Read<ConflictDetailEnvelope> readConflictDetailEnvelope(const nlohmann::json& value);
Read<CatEnvelope> readCatEnvelope(const nlohmann::json& value);

// The inspection command's whole output: a bare detail (what the program
// prints), else one wrapped in {"data": …}.
Read<ConflictInspectDetail> decodeInspectedConflict(std::string_view output);
// The `cat` command's whole output.
Read<CatEnvelope> decodeCat(std::string_view output);

// Standard Base64 with padding, strictly: any other character (a line break
// too) or a length that is not a multiple of four makes it invalid.
std::optional<std::string> decodeStrictBase64(std::string_view text);

}  // namespace olto_app::records
