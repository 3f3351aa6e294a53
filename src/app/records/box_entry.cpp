/*
 * Reads boxes and box lists from JSON and answers questions that need a fallback between fields. A
 * list may arrive nested under "data" or flat at the top level; readBoxesEnvelope() keeps both
 * forms and resolved() later picks one. Both forms read their entries with readBoxEntry(), as does
 * a single box reply, so a box follows the same rules wherever it appears. Display names, profiles
 * and the active box are worked out on request and not stored.
 */
#include "records/box_entry.hpp"

#include "records/ascii_case.hpp"
#include "records/words.hpp"

namespace olto_app::records {

namespace {

// A creation time as text or as a whole number of seconds; anything else
// is none and never fails the box.
std::optional<std::string> tolerantCreatedAt(const nlohmann::json& object) {
  const nlohmann::json* value = member(object, "created_at");
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->is_string()) {
    return value->get<std::string>();
  }
  // Tested before the signed case because an unsigned value may exceed the int64 range. So
  // 1700000000 gives "1700000000", while -5 and 1.5 match neither branch and give none.
  if (value->is_number_unsigned()) {
    return std::to_string(value->get<std::uint64_t>());
  }
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return std::to_string(value->get<std::int64_t>());
  }
  return std::nullopt;
}

Read<BoxesListData> readBoxesListData(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "data"));
  BoxesListData data;
  OLTO_READ(data.active_box_id, optionalText(*object, "active_box_id"));
  OLTO_READ(std::optional<std::vector<BoxEntry>> boxes, optionalRecordList<BoxEntry>(*object, "boxes", readBoxEntry));
  // The list is required in the nested form, though it is read with the optional reader; the flat
  // form accepts its absence.
  if (!boxes) {
    return readFailure("missing key \"boxes\"");
  }
  data.boxes = std::move(*boxes);
  return data;
}

// "research-readonly" -> "Research Readonly".
std::string wordsOfIdentifier(std::string_view identifier) {
  // Lowercased first, so capitals inside a word do not survive: "READ_only" becomes "Read Only".
  std::string words = lowercaseAscii(identifier);
  bool wordStart = true;
  for (char& c : words) {
    if (c == '-' || c == '_') {
      c = ' ';
    }
    if (wordStart && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
    // Looks at the character after replacement, so dashes, underscores and spaces all start a new
    // word. A digit uses up the word start: "v2-4k_box" becomes "V2 4k Box".
    wordStart = c == ' ';
  }
  return words;
}

}  // namespace

std::optional<std::string> BoxEntry::displayTemplateName() const {
  // An empty name counts as missing and falls through to the id, which is then made readable.
  if (template_name && !template_name->empty()) {
    return template_name;
  }
  if (template_id && !template_id->empty()) {
    return wordsOfIdentifier(*template_id);
  }
  return std::nullopt;
}

std::optional<NamedGrantProfile> BoxEntry::resolvedGrantProfile() const {
  // A profile of nothing but blanks counts as none; any other text is passed on untrimmed, for
  // nameGrantProfile() to name.
  if (!grant_profile || trimmed(*grant_profile).empty()) {
    return std::nullopt;
  }
  return nameGrantProfile(*grant_profile);
}

std::optional<std::string> BoxesListData::activeBoxId() const {
  // An id given by the list wins even when no listed box has it; the flags are consulted only
  // without one, and the first flagged box is taken.
  if (active_box_id) {
    return active_box_id;
  }
  for (const BoxEntry& box : boxes) {
    if (box.active) {
      return box.id;
    }
  }
  return std::nullopt;
}

BoxesListData BoxesEnvelope::resolved() const {
  // The nested form is taken whole: the flat fields are not merged in, even where the nested data
  // has no active id.
  if (data) {
    return *data;
  }
  return BoxesListData{active_box_id, boxes.value_or(std::vector<BoxEntry>())};
}

Read<BoxEntry> readBoxEntry(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "box"));
  BoxEntry box;
  OLTO_READ(box.id, requiredText(*object, "id"));
  OLTO_READ(box.name, requiredText(*object, "name"));
  // The slug falls back to the id, so the id has to be read before it.
  OLTO_READ(box.slug, textOr(*object, "slug", box.id));
  OLTO_READ(box.workspace_path, requiredText(*object, "workspace_path"));
  OLTO_READ(box.mount_path, requiredText(*object, "mount_path"));
  OLTO_READ(box.description, optionalText(*object, "description"));
  // Assigned directly because an odd creation time yields none and is no reason to refuse the box.
  box.created_at = tolerantCreatedAt(*object);
  OLTO_READ(box.workspace_exists, flagFalseIfAbsent(*object, "workspace_exists"));
  OLTO_READ(box.mounted, flagFalseIfAbsent(*object, "mounted"));
  box.revision = tolerantCounter(*object, "revision");
  OLTO_READ(box.hosted_connected, flagFalseIfAbsent(*object, "hosted_connected"));
  OLTO_READ(box.hosted_drive_id, optionalText(*object, "hosted_drive_id"));
  OLTO_READ(box.active, flagFalseIfAbsent(*object, "active"));
  OLTO_READ(box.template_id, optionalText(*object, "template_id"));
  OLTO_READ(box.template_name, optionalText(*object, "template_name"));
  OLTO_READ(box.grant_profile, optionalText(*object, "grant_profile"));
  OLTO_READ(box.mcp_tools, optionalTextList(*object, "mcp_tools"));
  OLTO_READ(box.total_mcp_tools, optionalInteger(*object, "total_mcp_tools"));
  OLTO_READ(box.cli_tools, optionalTextList(*object, "cli_tools"));
  OLTO_READ(box.bin_dir, optionalText(*object, "bin_dir"));
  OLTO_READ(box.starter_files_seeded, optionalFlag(*object, "starter_files_seeded"));
  return box;
}

Read<BoxesEnvelope> readBoxesEnvelope(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "boxes"));
  BoxesEnvelope envelope;
  OLTO_READ(envelope.ok, optionalFlag(*object, "ok"));
  // Both places are read here without choosing between them, so an envelope with neither is still
  // accepted and resolves to an empty list.
  OLTO_READ(envelope.data, optionalRecord<BoxesListData>(*object, "data", readBoxesListData));
  OLTO_READ(envelope.active_box_id, optionalText(*object, "active_box_id"));
  OLTO_READ(envelope.boxes, optionalRecordList<BoxEntry>(*object, "boxes", readBoxEntry));
  return envelope;
}

std::optional<BoxEntry> decodeBoxReply(std::string_view output) {
  return decodeSingleReply<BoxEntry>(output, readBoxEntry);
}

}  // namespace olto_app::records
