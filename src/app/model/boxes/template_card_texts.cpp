/*
 * Builds the tool, CLI and starter-file lines of a template's card from its record and the
 * catalogue total, keeping no state between calls.
 */
#include "model/boxes/template_card_texts.hpp"

#include <algorithm>

#include "model/support/qt_text.hpp"

namespace olto_app {

namespace {

// The first `shown` names joined by `separator`, and " +k" for the k left out.
QString firstNames(const QStringList& names, qsizetype shown, const QString& separator) {
  // Lists that fit, empty ones included, return here, so first(shown) stays within the list.
  if (names.size() <= shown) {
    return names.join(separator);
  }
  return names.first(shown).join(separator) + QStringLiteral(" +%1").arg(names.size() - shown);
}

}  // namespace

TemplateCardTexts templateCardTexts(const records::BoxTemplate& boxTemplate, int catalogueTotal) {
  TemplateCardTexts texts;
  const qint64 mcpCount = static_cast<qint64>(boxTemplate.mcp_tools.size());
  // The maximum keeps the second number from dropping below the first: 5 tools with a total of 3
  // read "5 / 5 MCP".
  texts.mcpText = QStringLiteral("%1 / %2 MCP").arg(mcpCount).arg(std::max<qint64>(catalogueTotal, mcpCount));

  const QStringList cli = qStringList(boxTemplate.cli_tools);
  texts.hasCli = !cli.isEmpty();
  // Four names are listed whole; five become "CLI: a, b, c +2".
  texts.cliText = cli.isEmpty()     ? QStringLiteral("Zero CLI runtimes")
                  : cli.size() <= 4 ? QStringLiteral("CLI: ") + cli.join(QStringLiteral(", "))
                                    : QStringLiteral("CLI: ") + firstNames(cli, 3, QStringLiteral(", "));

  // Empty when the template has no starter files.
  texts.starterText = firstNames(qStringList(boxTemplate.starter_files), 3, QStringLiteral(" · "));
  return texts;
}

}  // namespace olto_app
