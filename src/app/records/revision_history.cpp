/*
 * Derives what the history shows from a revision's raw fields: its number, the actor's name and
 * badge, a badge for each change and a one-line summary. It also narrows JSON modes to permission
 * bits. The derived texts are worked out anew on each call and leave the records unchanged.
 * Revision::summary feeds the changes through SummaryPaths, which alone carries state from one
 * change to the next.
 */
#include "records/revision_history.hpp"

#include <algorithm>
#include <charconv>

#include "records/ascii_case.hpp"
#include "text/graphemes.hpp"

namespace olto_app::records {

namespace {

// The table of known agents, tried in order on the lower-cased name.
struct KnownActor {
  std::string_view contains;
  std::string_view badge;
};
// The first match wins, so "claude-code" has to stand before "claude", which would otherwise match
// those names too.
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
  return permissionBits(*mode);
}

Read<std::optional<std::uint32_t>> permissionBits(std::uint64_t mode) {
  // Tested before the narrowing cast, which would wrap: 4294967297 would come out as mode 1.
  if (mode > UINT32_MAX) {
    return readFailure("number out of range at \"mode\"");
  }
  // Set-id and sticky bits from an agent's operation are never applied.
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(mode) & 0777);
}

std::optional<std::string> ChangeRecord::displayPath() const { return displayPathOf(*this); }

// A recognised operation decides the badge. A missing or unknown one falls back to the entries:
// without `before` it is "add", with both "edit", with only `before` "del".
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
  // std::from_chars takes no leading "+", so one is removed here; a second, as in "++5", fails the
  // digit test.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // All digits can still be too large: 18446744073709551616 is one past the 64-bit range and gives
  // no number.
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
    // Cut from `name`, not `lower`, to keep the actor's own case: "VM:Build-12345" becomes "VM
    // Build-12".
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
  // Takes the first non-empty part between colons, so "::agent:7" gives "agent". A name of colons
  // alone has no such part and is returned whole.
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
  SummaryPaths paths;
  if (changes) {
    for (const ChangeRecord& change : *changes) {
      paths.add(change.displayPath());
    }
  }
  return paths.text(actor);
}

void SummaryPaths::add(const std::optional<std::string_view>& path) {
  // Stops at two distinct paths, so a third is not mentioned in the text. The path is copied into
  // an owned string because the view may point into a temporary, as it does in Revision::summary.
  if (path && paths_.size() < 2 && std::ranges::find(paths_, *path) == paths_.end()) {
    paths_.emplace_back(*path);
  }
}

std::string SummaryPaths::text(const std::optional<RevisionActor>& actor) const {
  if (paths_.size() == 1) {
    return paths_.front();
  }
  if (paths_.size() == 2) {
    return paths_[0] + " and " + paths_[1];
  }
  if (actor && actor->summary) {
    return *actor->summary;
  }
  return "No file changes";
}

}  // namespace olto_app::records
