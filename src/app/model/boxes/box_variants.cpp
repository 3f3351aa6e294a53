/*
 * Turns box template and tool records into variant maps that QML can read, and turns a map from
 * the wizard back into a typed request. The outward functions copy fields under fixed string keys,
 * so those keys are the contract with the screens: renaming one here breaks its readers without a
 * compile error. A tool section nests the maps built for its tools. The inward function keeps
 * unset apart from empty for the tool overrides. No state is kept between calls.
 */
#include "model/boxes/box_variants.hpp"

#include <QStringList>

namespace olto_app {

namespace {

// The profile a record names: its known word, or a flag that it names one
// this app does not know.
void insertGrant(QVariantMap& map, const char* key, const std::optional<records::NamedGrantProfile>& named) {
  // A template without a profile adds neither key, so a reader can tell "no profile" from "a
  // profile not known here".
  if (!named) {
    return;
  }
  if (named->profile) {
    map.insert(QString::fromLatin1(key), qText(std::string(records::rawValue(*named->profile))));
  } else {
    // The flag has a fixed key of its own, whatever key was passed in; the word itself can still
    // be read from the template's "grant_profile" entry.
    map.insert(QStringLiteral("grantProfileUnknown"), true);
  }
}

// Unset and empty stay different: a missing or null key gives nullopt, while a present empty list
// gives an engaged, empty vector, which means an override with no tools.
std::optional<std::vector<std::string>> optionalWords(const QVariantMap& map, const QString& key) {
  const QVariant value = map.value(key);
  if (!value.isValid() || value.isNull()) {
    return std::nullopt;
  }
  return stdStrings(value.toStringList());
}

}  // namespace

QVariantMap boxTemplateVariant(const records::BoxTemplate& boxTemplate) {
  QVariantMap map{{QStringLiteral("id"), qText(boxTemplate.id)},
                  {QStringLiteral("name"), qText(boxTemplate.name)},
                  {QStringLiteral("tagline"), qText(boxTemplate.tagline)},
                  {QStringLiteral("category"), qText(boxTemplate.category)},
                  {QStringLiteral("builtin"), boxTemplate.builtin},
                  {QStringLiteral("grant_profile"), qText(boxTemplate.grant_profile)},
                  {QStringLiteral("mcp_tools"), qStringList(boxTemplate.mcp_tools)},
                  {QStringLiteral("cli_tools"), qStringList(boxTemplate.cli_tools)},
                  {QStringLiteral("starter_files"), qStringList(boxTemplate.starter_files)},
                  {QStringLiteral("categoryKey"), qText(boxTemplate.categoryKey())},
                  {QStringLiteral("categoryLabel"), qText(boxTemplate.categoryLabel())},
                  {QStringLiteral("sfSymbol"), qText(boxTemplate.sfSymbol())}};
  insertGrant(map, "parsedGrantProfile", boxTemplate.parsedGrantProfile());
  return map;
}

QVariantMap mcpToolVariant(const records::McpToolInfo& tool) {
  return {{QStringLiteral("name"), qText(tool.name)},
          {QStringLiteral("group"), qText(tool.group)},
          {QStringLiteral("description"), qText(tool.description)}};
}

QVariantMap toolSectionVariant(const records::ToolSection& section) {
  // The tools keep the section's order, since they are appended as they are walked.
  QVariantList tools;
  for (const records::McpToolInfo& tool : section.tools) {
    tools.append(mcpToolVariant(tool));
  }
  return {{QStringLiteral("key"), qText(section.key)},
          {QStringLiteral("label"), qText(section.label)},
          {QStringLiteral("tools"), tools}};
}

records::CreateBoxRequest createBoxRequest(const QVariantMap& request) {
  records::CreateBoxRequest result;
  result.name = request.value(QStringLiteral("name")).toString().toStdString();
  result.description = request.value(QStringLiteral("description")).toString().toStdString();
  const QString templateId = request.value(QStringLiteral("templateId")).toString();
  // An empty id leaves the field unset instead of sending an empty template id.
  if (!templateId.isEmpty()) {
    result.templateId = templateId.toStdString();
  }
  result.mcpToolsOverride = optionalWords(request, QStringLiteral("mcpToolsOverride"));
  result.cliToolsOverride = optionalWords(request, QStringLiteral("cliToolsOverride"));
  // A missing key reads as an empty string and goes through the same lookup as a word that was
  // given.
  result.grantProfileOverride =
      records::grantProfileFromRawValue(request.value(QStringLiteral("grantProfileOverride")).toString().toStdString());
  result.agents = stdStrings(request.value(QStringLiteral("agents")).toStringList());
  result.activate = request.value(QStringLiteral("activate")).toBool();
  return result;
}

}  // namespace olto_app
