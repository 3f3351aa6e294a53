#include "model/boxes/box_inspection.hpp"

#include <algorithm>
#include <optional>

namespace olto_app {

namespace {

// The member when given: absent and null both count as not given.
std::optional<QVariant> given(const QVariantMap& map, const QString& key) {
  const QVariant value = map.value(key);
  if (!value.isValid() || value.isNull()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

BoxDoctorFigures boxDoctorFigures(const QVariantMap& report, const QVariantMap& box, int storeTotal) {
  BoxDoctorFigures figures;
  const auto reported = [&](const char* key) { return given(report, QLatin1String(key)); };
  const auto boxed = [&](const char* key) { return given(box, QLatin1String(key)); };

  if (const auto total = reported("mcp_total_count")) {
    figures.total = total->toInt();
  } else if (const auto boxTotal = boxed("total_mcp_tools")) {
    figures.total = boxTotal->toInt();
  } else {
    figures.total = storeTotal;
  }
  if (const auto enabled = reported("mcp_enabled_count")) {
    figures.enabled = enabled->toInt();
  } else if (const auto tools = boxed("mcp_tools")) {
    figures.enabled = static_cast<int>(tools->toStringList().size());
  } else {
    figures.enabled = figures.total;
  }
  if (const auto excluded = reported("excluded_bloat_count")) {
    figures.excluded = excluded->toInt();
  } else {
    figures.excluded = std::max(figures.total - figures.enabled, 0);
  }
  std::optional<QVariant> binDir = reported("bin_dir");
  if (!binDir) {
    binDir = boxed("bin_dir");
  }
  figures.binDir = binDir ? binDir->toString() : QString();
  return figures;
}

BoxToolDrafts boxToolDrafts(const QVariantMap& box, const QVariant& boxTemplate, const QVariantList& catalogue) {
  const std::optional<QVariantMap> listed =
      boxTemplate.isValid() && !boxTemplate.isNull() ? std::optional(boxTemplate.toMap()) : std::nullopt;
  BoxToolDrafts drafts;

  const std::optional<QVariant> boxGrant = given(box, QStringLiteral("grant_profile"));
  if (const auto resolved = given(box, QStringLiteral("resolvedGrantProfile"))) {
    drafts.grant = resolved->toString();
  } else if (boxGrant && !boxGrant->toString().isEmpty()) {
    drafts.grant = QString();
  } else if (const auto parsed = listed ? given(*listed, QStringLiteral("parsedGrantProfile")) : std::nullopt) {
    drafts.grant = parsed->toString();
  } else {
    drafts.grant = QStringLiteral("agent");
  }

  if (const auto mcp = given(box, QStringLiteral("mcp_tools"))) {
    drafts.mcp = mcp->toStringList();
  } else if (listed) {
    drafts.mcp = listed->value(QStringLiteral("mcp_tools")).toStringList();
  } else {
    for (const QVariant& tool : catalogue) {
      drafts.mcp.append(tool.toMap().value(QStringLiteral("name")).toString());
    }
  }

  if (const auto cli = given(box, QStringLiteral("cli_tools"))) {
    drafts.cli = cli->toStringList();
  } else if (listed) {
    drafts.cli = listed->value(QStringLiteral("cli_tools")).toStringList();
  }
  return drafts;
}

}  // namespace olto_app
