#include "model/boxes/box_variants.hpp"

#include <QStringList>

namespace olto_app {

namespace {

void insertText(QVariantMap& map, const char* key, const std::optional<std::string>& text) {
  if (text) {
    map.insert(QString::fromLatin1(key), qText(*text));
  }
}

void insertList(QVariantMap& map, const char* key, const std::optional<std::vector<std::string>>& list) {
  if (list) {
    map.insert(QString::fromLatin1(key), qStringList(*list));
  }
}

void insertCount(QVariantMap& map, const char* key, const std::optional<std::int64_t>& count) {
  if (count) {
    map.insert(QString::fromLatin1(key), static_cast<qint64>(*count));
  }
}

// The profile a record names: its known word, or a flag that it names one
// this app does not know.
void insertGrant(QVariantMap& map, const char* key, const std::optional<records::NamedGrantProfile>& named) {
  if (!named) {
    return;
  }
  if (named->profile) {
    map.insert(QString::fromLatin1(key), qText(std::string(records::rawValue(*named->profile))));
  } else {
    map.insert(QStringLiteral("grantProfileUnknown"), true);
  }
}

std::optional<std::vector<std::string>> optionalWords(const QVariantMap& map, const QString& key) {
  const QVariant value = map.value(key);
  if (!value.isValid() || value.isNull()) {
    return std::nullopt;
  }
  return stdStrings(value.toStringList());
}

}  // namespace

QVariantMap boxEntryVariant(const records::BoxEntry& box) {
  QVariantMap map{{QStringLiteral("id"), qText(box.id)},
                  {QStringLiteral("name"), qText(box.name)},
                  {QStringLiteral("slug"), qText(box.slug)},
                  {QStringLiteral("workspace_path"), qText(box.workspace_path)},
                  {QStringLiteral("mount_path"), qText(box.mount_path)},
                  {QStringLiteral("workspace_exists"), box.workspace_exists},
                  {QStringLiteral("mounted"), box.mounted},
                  {QStringLiteral("hosted_connected"), box.hosted_connected},
                  {QStringLiteral("active"), box.active}};
  insertText(map, "description", box.description);
  insertText(map, "created_at", box.created_at);
  if (box.revision) {
    map.insert(QStringLiteral("revision"), QString::number(*box.revision));
  }
  insertText(map, "hosted_drive_id", box.hosted_drive_id);
  insertText(map, "template_id", box.template_id);
  insertText(map, "template_name", box.template_name);
  insertText(map, "grant_profile", box.grant_profile);
  insertList(map, "mcp_tools", box.mcp_tools);
  insertCount(map, "total_mcp_tools", box.total_mcp_tools);
  insertList(map, "cli_tools", box.cli_tools);
  insertText(map, "bin_dir", box.bin_dir);
  if (box.starter_files_seeded) {
    map.insert(QStringLiteral("starter_files_seeded"), *box.starter_files_seeded);
  }
  insertText(map, "displayTemplateName", box.displayTemplateName());
  insertGrant(map, "resolvedGrantProfile", box.resolvedGrantProfile());
  return map;
}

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
  QVariantList tools;
  for (const records::McpToolInfo& tool : section.tools) {
    tools.append(mcpToolVariant(tool));
  }
  return {{QStringLiteral("key"), qText(section.key)},
          {QStringLiteral("label"), qText(section.label)},
          {QStringLiteral("tools"), tools}};
}

QVariantMap boxDoctorReportVariant(const records::BoxDoctorReport& report) {
  QVariantList checks;
  for (const records::BoxCliCheck& check : report.cli_checks) {
    QVariantMap entry{{QStringLiteral("tool"), qText(check.tool)},
                      {QStringLiteral("found"), check.found},
                      {QStringLiteral("shimmed"), check.shimmed}};
    insertText(entry, "resolved_path", check.resolved_path);
    checks.append(entry);
  }
  const char* verdict = report.verdict == records::DoctorVerdict::healthy     ? "healthy"
                        : report.verdict == records::DoctorVerdict::unhealthy ? "unhealthy"
                                                                               : "unknown";
  QVariantMap map{{QStringLiteral("cli_checks"), checks},
                  {QStringLiteral("verdict"), QString::fromLatin1(verdict)},
                  {QStringLiteral("healthy"), report.verdict == records::DoctorVerdict::healthy},
                  {QStringLiteral("warnings"), qStringList(report.warnings)}};
  if (report.box) {
    map.insert(QStringLiteral("box"), boxEntryVariant(*report.box));
  }
  insertText(map, "bin_dir", report.bin_dir);
  insertCount(map, "mcp_enabled_count", report.mcp_enabled_count);
  insertCount(map, "mcp_total_count", report.mcp_total_count);
  insertCount(map, "excluded_bloat_count", report.excluded_bloat_count);
  return map;
}

records::CreateBoxRequest createBoxRequest(const QVariantMap& request) {
  records::CreateBoxRequest result;
  result.name = request.value(QStringLiteral("name")).toString().toStdString();
  result.description = request.value(QStringLiteral("description")).toString().toStdString();
  const QString templateId = request.value(QStringLiteral("templateId")).toString();
  if (!templateId.isEmpty()) {
    result.templateId = templateId.toStdString();
  }
  result.mcpToolsOverride = optionalWords(request, QStringLiteral("mcpToolsOverride"));
  result.cliToolsOverride = optionalWords(request, QStringLiteral("cliToolsOverride"));
  result.grantProfileOverride =
      records::grantProfileFromRawValue(request.value(QStringLiteral("grantProfileOverride")).toString().toStdString());
  result.agents = stdStrings(request.value(QStringLiteral("agents")).toStringList());
  result.activate = request.value(QStringLiteral("activate")).toBool();
  return result;
}

}  // namespace olto_app
