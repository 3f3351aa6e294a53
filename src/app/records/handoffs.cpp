/*
 * Reads the handoff list from JSON and builds the prompt with which another agent continues one
 * handoff. decodeHandoffsEnvelope() parses the output, the envelope reader checks the array, and
 * each element goes through readHandoffRecord(). Id and objective are required, whereas revisions
 * are read leniently and the remaining texts may be empty.
 */
#include "records/handoffs.hpp"

namespace olto_app::records {

namespace {

// A revision as text, or as an unsigned JSON number; nothing else counts.
std::optional<std::string> revisionText(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->is_string()) {
    return value->get<std::string>();
  }
  // The outer test drops a failed read and the inner one an absent number, so an unusable revision
  // becomes none instead of failing the record. The number 17 becomes "17".
  const auto number = optionalUnsigned(object, key);
  return number && *number ? std::optional<std::string>(std::to_string(**number)) : std::nullopt;
}

Read<std::string> textOrEmpty(const nlohmann::json& object, std::string_view key) {
  OLTO_READ(const std::optional<std::string> text, optionalText(object, key));
  return text.value_or("");
}

}  // namespace

Read<HandoffRecord> readHandoffRecord(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "data"));
  HandoffRecord handoff;
  OLTO_READ(handoff.handoff_id, requiredText(*object, "handoff_id"));
  OLTO_READ(handoff.objective, requiredText(*object, "objective"));
  // The base revision falls back to "0" so that a prompt has a revision to name; the result
  // revision stays none, which handoffPrompt() relies on for its choice.
  handoff.base_revision = revisionText(*object, "base_revision").value_or("0");
  handoff.result_revision = revisionText(*object, "result_revision");
  OLTO_READ(handoff.validation, textOrEmpty(*object, "validation"));
  OLTO_READ(handoff.next_action, textOrEmpty(*object, "next_action"));
  OLTO_READ(handoff.created_at, textOrEmpty(*object, "created_at"));
  return handoff;
}

Read<HandoffsEnvelope> readHandoffsEnvelope(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "handoffs"));
  const nlohmann::json* data = member(*object, "data");
  // A missing list is a failure, unlike an empty array, which gives an envelope without handoffs.
  if (data == nullptr) {
    return readFailure("missing key \"data\"");
  }
  if (!data->is_array()) {
    return readFailure("type mismatch at \"data\": expected array, found " + std::string(data->type_name()));
  }
  HandoffsEnvelope envelope;
  for (const auto& element : *data) {
    // One unreadable record fails the whole list, so no handoff is left out silently.
    OLTO_READ(HandoffRecord handoff, readHandoffRecord(element));
    envelope.data.push_back(std::move(handoff));
  }
  return envelope;
}

Read<HandoffsEnvelope> decodeHandoffsEnvelope(std::string_view output) {
  OLTO_READ(const nlohmann::json document, parseDocument(output));
  return readHandoffsEnvelope(document);
}

std::string handoffPrompt(const HandoffRecord& handoff) {
  // Prefers the revision the handoff produced over the one it started from. Both branches name
  // existing strings, so the reference binds without a copy.
  const std::string& revision = handoff.result_revision ? *handoff.result_revision : handoff.base_revision;
  // Empty fields keep their label, so a handoff without validation still prints a "- Validation: "
  // line.
  return "Continue this Olto Drive handoff (rev " + revision + "):\n- Objective: " + handoff.objective +
         "\n- Validation: " + handoff.validation + "\n- Next action: " + handoff.next_action +
         "\n\nStart by calling `workspace_brief` and `memory_recall` via the olto-drive MCP server.";
}

}  // namespace olto_app::records
