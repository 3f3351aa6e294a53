#include "records/revision_history.hpp"

#include <algorithm>
#include <charconv>

#include "records/ascii_case.hpp"
#include "text/graphemes.hpp"

namespace olto_app::records {

namespace {

Read<ChangeRecord> readChangeRecord(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "changes"));
  ChangeRecord change;
  OLTO_READ(change.operation, optionalText(*object, "operation"));
  OLTO_READ(change.before, optionalRecord<EntryRef>(*object, "before", readEntryRef));
  OLTO_READ(change.after, optionalRecord<EntryRef>(*object, "after", readEntryRef));
  OLTO_READ(change.path, optionalText(*object, "path"));
  return change;
}

Read<Revision> readRevision(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "data"));
  Revision revision;
  OLTO_READ(revision.sequence, requiredText(*object, "sequence"));
  OLTO_READ(revision.timestamp, requiredText(*object, "timestamp"));
  OLTO_READ(revision.actor, optionalRecord<RevisionActor>(*object, "actor", readRevisionActor));
  OLTO_READ(revision.changes, optionalRecordList<ChangeRecord>(*object, "changes", readChangeRecord));
  return revision;
}

// The table of known agents, tried in order on the lower-cased name.
struct KnownActor {
  std::string_view contains;
  std::string_view badge;
};
constexpr KnownActor kKnownActors[] = {
    {"cursor", "Cursor"}, {"claude-code", "Claude Code"}, {"claude", "Claude"},
    {"codex", "Codex"},   {"windsurf", "Windsurf"},
};

}  // namespace

bool isOwnerActor(std::string_view actor) { return actor == "local-owner" || actor == "local"; }

Read<std::optional<std::uint32_t>> readPermissionMode(const nlohmann::json& object) {
  OLTO_READ(const std::optional<std::uint64_t> mode, optionalUnsigned(object, "mode"));
  if (!mode) {
    return std::optional<std::uint32_t>();
  }
  if (*mode > UINT32_MAX) {
    return readFailure("number out of range at \"mode\"");
  }
  // Set-id and sticky bits from an agent's operation are never applied.
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*mode) & 0777);
}

Read<RevisionActor> readRevisionActor(const nlohmann::json& value) {
  if (value.is_string()) {
    return RevisionActor{value.get<std::string>(), std::nullopt, std::nullopt, std::nullopt};
  }
  OLTO_READ(const nlohmann::json* object, requireObject(value, "actor"));
  RevisionActor actor;
  OLTO_READ(const std::optional<std::string> name, optionalText(*object, "actor"));
  actor.actor = name.value_or("local");
  OLTO_READ(actor.session, optionalText(*object, "session"));
  OLTO_READ(actor.task, optionalText(*object, "task"));
  OLTO_READ(actor.summary, optionalText(*object, "summary"));
  return actor;
}

Read<EntryRef> readEntryRef(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "entry"));
  EntryRef entry;
  OLTO_READ(entry.path, optionalText(*object, "path"));
  OLTO_READ(entry.node_id, optionalText(*object, "node_id"));
  OLTO_READ(entry.version, optionalText(*object, "version"));
  OLTO_READ(entry.kind, optionalText(*object, "kind"));
  OLTO_READ(entry.mode, readPermissionMode(*object));
  OLTO_READ(entry.length, optionalText(*object, "length"));
  OLTO_READ(entry.content_id, optionalText(*object, "content_id"));
  OLTO_READ(entry.file_version, optionalText(*object, "file_version"));
  OLTO_READ(entry.symlink, optionalText(*object, "symlink"));
  return entry;
}

Read<HistoryEnvelope> readHistoryEnvelope(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "revisions"));
  const nlohmann::json* data = member(*object, "data");
  if (data == nullptr) {
    return readFailure("missing key \"data\"");
  }
  if (!data->is_array()) {
    return readFailure("type mismatch at \"data\": expected array, found " + std::string(data->type_name()));
  }
  HistoryEnvelope history;
  for (const auto& element : *data) {
    OLTO_READ(Revision revision, readRevision(element));
    history.data.push_back(std::move(revision));
  }
  return history;
}

Read<HistoryEnvelope> decodeHistoryEnvelope(std::string_view output) {
  OLTO_READ(const nlohmann::json document, parseDocument(output));
  return readHistoryEnvelope(document);
}

std::optional<std::string> ChangeRecord::displayPath() const {
  if (after && after->path) {
    return after->path;
  }
  if (before && before->path) {
    return before->path;
  }
  return path;
}

std::string ChangeRecord::operationBadge() const {
  const std::string op = lowercaseAscii(operation.value_or(""));
  if (op == "write" || op == "write_upload") {
    return "write";
  }
  if (op == "delete" || op == "move") {
    return op;
  }
  if (op == "create_dir") {
    return "mkdir";
  }
  if (op == "symlink") {
    return "link";
  }
  if (!before) {
    return "add";
  }
  return after ? "edit" : "del";
}

std::optional<std::uint64_t> revisionNumber(std::string_view sequence) {
  std::string_view digits = sequence;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

std::string Revision::actorName() const {
  if (actor && !actor->actor.empty()) {
    return actor->actor;
  }
  return "local";
}

std::string Revision::actorBadge() const {
  const std::string name = actorName();
  const std::string lower = lowercaseAscii(name);
  if (lower.starts_with("vm:")) {
    const std::string_view rest = text::leadingGraphemes(std::string_view(name).substr(3), 8);
    return rest.empty() ? "VM" : "VM " + std::string(rest);
  }
  for (const auto& known : kKnownActors) {
    if (lower.find(known.contains) != std::string::npos) {
      return std::string(known.badge);
    }
  }
  // Only the owner's own names: an agent calling itself "evil-local" must
  // not pass for the owner.
  if (isOwnerActor(name)) {
    return "Local";
  }
  std::string_view remaining = name;
  while (!remaining.empty()) {
    const std::size_t colon = remaining.find(':');
    const std::string_view part = remaining.substr(0, colon);
    if (!part.empty()) {
      return std::string(part);
    }
    if (colon == std::string_view::npos) {
      break;
    }
    remaining.remove_prefix(colon + 1);
  }
  return name;
}

std::string Revision::summary() const {
  std::vector<std::string> paths;
  if (changes) {
    for (const ChangeRecord& change : *changes) {
      auto shown = change.displayPath();
      if (shown && std::ranges::find(paths, *shown) == paths.end()) {
        paths.push_back(std::move(*shown));
      }
    }
  }
  if (paths.size() == 1) {
    return paths.front();
  }
  if (paths.size() >= 2) {
    return paths[0] + " and " + paths[1];
  }
  if (actor && actor->summary) {
    return *actor->summary;
  }
  return "No file changes";
}

}  // namespace olto_app::records
