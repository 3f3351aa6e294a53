/*
 * Reads the template catalogue from JSON and derives the labels and icons shown for each template.
 * The envelope reader looks for the lists both inside a "data" object and at the top level, using
 * the same element readers for both, and resolved() then picks one of the two shapes. The first
 * read that fails ends its reader, so the caller gets a whole record or a failure. Records keep
 * category and id as read; trimming and lower-casing happen only when a key, label or symbol is
 * asked for.
 */
#include "records/box_templates.hpp"

#include <array>

#include "records/ascii_case.hpp"
#include "records/words.hpp"

namespace olto_app::records {

namespace {

// A list reported as none becomes an empty one, so the record can hold a plain vector. A failed
// read is still passed on as a failure.
Read<std::vector<std::string>> textListOrEmpty(const nlohmann::json& object, std::string_view key) {
  OLTO_READ(std::optional<std::vector<std::string>> texts, optionalTextList(object, key));
  return std::move(texts).value_or(std::vector<std::string>());
}

// Record has to be named at the call because no argument determines it, while Reader is deduced.
template <class Record, class Reader>
Read<std::vector<Record>> recordListOrEmpty(const nlohmann::json& object, std::string_view key, Reader reader) {
  OLTO_READ(std::optional<std::vector<Record>> records, optionalRecordList<Record>(object, key, reader));
  return std::move(records).value_or(std::vector<Record>());
}

// Both lists may be missing, so an empty "data" object still yields a record, which resolved()
// then prefers to lists at the top level.
Read<BoxTemplatesData> readBoxTemplatesData(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "data"));
  BoxTemplatesData data;
  OLTO_READ(data.templates, recordListOrEmpty<BoxTemplate>(*object, "templates", readBoxTemplate));
  OLTO_READ(data.all_mcp_tools, recordListOrEmpty<McpToolInfo>(*object, "all_mcp_tools", readMcpToolInfo));
  return data;
}

// The comparison is exact, so the key must already be trimmed and lower-cased. These words have no
// row in categoryLooks, which is why callers test them before lookOf.
bool isMinimalKey(std::string_view key) { return key == "minimal" || key == "blank" || key == "bare"; }

struct CategoryLook {
  std::string_view key;
  std::string_view label;
  std::string_view symbol;
};

// Keys are compared with a lower-cased category, so a new row needs a lower-case key, and the
// array size must grow with it.
constexpr std::array<CategoryLook, 5> categoryLooks = {{
    {"memory", "Memory", "brain"},
    {"code", "Code", "chevron.left.forwardslash.chevron.right"},
    {"review", "Review", "checkmark.shield"},
    {"research", "Research", "doc.text.magnifyingglass"},
    {"ops", "Ops", "arrow.triangle.2.circlepath"},
}};

// The pointer leads into a constant table and stays valid for the whole run. Null means no row
// matched, and each caller then applies its own fallback.
const CategoryLook* lookOf(std::string_view key) {
  for (const CategoryLook& look : categoryLooks) {
    if (look.key == key) {
      return &look;
    }
  }
  return nullptr;
}

}  // namespace

std::string McpToolInfo::normalizedGroupKey() const { return lowercaseAscii(trimmed(group)); }

NamedGrantProfile BoxTemplate::parsedGrantProfile() const { return nameGrantProfile(grant_profile); }

std::string BoxTemplate::categoryKey() const { return builtin ? lowercaseAscii(trimmed(category)) : "custom"; }

// A custom template is "Custom" whatever its category says. For a built-in one, " CODE " becomes
// the key "code" and gives "Code" from the table, "blank" gives "Minimal", and an unlisted word is
// shown capitalised.
std::string BoxTemplate::categoryLabel() const {
  const std::string key = lowercaseAscii(trimmed(category));
  if (!builtin) {
    return "Custom";
  }
  if (isMinimalKey(key)) {
    return "Minimal";
  }
  if (const CategoryLook* look = lookOf(key)) {
    return std::string(look->label);
  }
  return category.empty() ? "Custom" : asciiCapitalizedFirst(category);
}

// The id is tested before the category, and the first match wins: a built-in "rust-web" gets the
// rust symbol, and its category is not consulted.
std::string BoxTemplate::sfSymbol() const {
  if (!builtin) {
    return "star.square.on.square";
  }
  const std::string lowerId = lowercaseAscii(id);
  // Matches anywhere in the id, even inside a longer word, so a short part added to the tests
  // below can catch unrelated ids.
  const auto contains = [&](std::string_view part) { return lowerId.find(part) != std::string::npos; };
  if (contains("rust")) {
    return "gearshape.2.fill";
  }
  if (contains("ts") || contains("node") || contains("web")) {
    return "chevron.left.forwardslash.chevron.right";
  }
  if (contains("py")) {
    return "terminal.fill";
  }
  if (contains("go")) {
    return "bolt.horizontal.fill";
  }
  const std::string key = lowercaseAscii(trimmed(category));
  if (isMinimalKey(key)) {
    return "shippingbox";
  }
  if (const CategoryLook* look = lookOf(key)) {
    return std::string(look->symbol);
  }
  return "square.grid.2x2";
}

// The nested data wins as a whole; the two shapes are not merged, even when one of its lists is
// empty.
BoxTemplatesData BoxTemplatesEnvelope::resolved() const {
  if (data) {
    return *data;
  }
  return BoxTemplatesData{templates.value_or(std::vector<BoxTemplate>()),
                          all_mcp_tools.value_or(std::vector<McpToolInfo>())};
}

Read<McpToolInfo> readMcpToolInfo(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "tool"));
  McpToolInfo tool;
  OLTO_READ(tool.name, requiredText(*object, "name"));
  OLTO_READ(tool.group, textOr(*object, "group", "read"));
  OLTO_READ(tool.description, textOr(*object, "description", ""));
  return tool;
}

Read<BoxTemplate> readBoxTemplate(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "template"));
  BoxTemplate boxTemplate;
  OLTO_READ(boxTemplate.id, requiredText(*object, "id"));
  OLTO_READ(boxTemplate.name, requiredText(*object, "name"));
  OLTO_READ(boxTemplate.tagline, textOr(*object, "tagline", ""));
  OLTO_READ(boxTemplate.category, textOr(*object, "category", "custom"));
  OLTO_READ(boxTemplate.builtin, flagOr(*object, "builtin", true));
  // The default covers only an absent profile. An unknown word is kept as read, and
  // parsedGrantProfile() then reports it without a known level.
  OLTO_READ(boxTemplate.grant_profile, textOr(*object, "grant_profile", "agent"));
  OLTO_READ(boxTemplate.mcp_tools, textListOrEmpty(*object, "mcp_tools"));
  OLTO_READ(boxTemplate.cli_tools, textListOrEmpty(*object, "cli_tools"));
  OLTO_READ(boxTemplate.starter_files, textListOrEmpty(*object, "starter_files"));
  return boxTemplate;
}

Read<BoxTemplatesEnvelope> readBoxTemplatesEnvelope(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "templates"));
  BoxTemplatesEnvelope envelope;
  OLTO_READ(envelope.ok, optionalFlag(*object, "ok"));
  OLTO_READ(envelope.data, optionalRecord<BoxTemplatesData>(*object, "data", readBoxTemplatesData));
  OLTO_READ(envelope.templates, optionalRecordList<BoxTemplate>(*object, "templates", readBoxTemplate));
  OLTO_READ(envelope.all_mcp_tools, optionalRecordList<McpToolInfo>(*object, "all_mcp_tools", readMcpToolInfo));
  return envelope;
}

std::optional<BoxTemplate> decodeBoxTemplateReply(std::string_view output) {
  return decodeSingleReply<BoxTemplate>(output, readBoxTemplate);
}

}  // namespace olto_app::records
