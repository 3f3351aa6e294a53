/*
 * Flattens one template record into the finished strings and flags that its gallery card displays.
 * The result depends only on the record and the catalogue total, with long name lists shortened on
 * the way.
 */
#include "model/boxes/template_card_presentation.hpp"

#include <algorithm>

#include "model/boxes/box_card_figures.hpp"
#include "model/support/qt_text.hpp"

namespace olto_app {

namespace {

// The first `shown` names joined by `separator`, and " +k" for the k left out.
QString firstNames(const QStringList& names, qsizetype shown, const QString& separator) {
  // This return also guarantees that first(shown) below never asks for more names than there are.
  // With shown at 3, four names give "a, b, c +1".
  if (names.size() <= shown) {
    return names.join(separator);
  }
  return names.first(shown).join(separator) + QStringLiteral(" +%1").arg(names.size() - shown);
}

}  // namespace

TemplateCardPresentation templateCardPresentation(const records::BoxTemplate& boxTemplate, int catalogueTotal) {
  TemplateCardPresentation card;
  card.templateId = qText(boxTemplate.id);
  card.name = qText(boxTemplate.name);
  card.tagline = qText(boxTemplate.tagline);
  card.categoryLabel = qText(boxTemplate.categoryLabel());
  card.symbol = qText(boxTemplate.sfSymbol());
  card.custom = !boxTemplate.builtin;
  card.grant = grantWord(boxTemplate.parsedGrantProfile(), boxTemplate.grant_profile);

  const qint64 mcpCount = static_cast<qint64>(boxTemplate.mcp_tools.size());
  // A total of 0 with 12 tools reads "12 / 12 MCP".
  card.mcpText = QStringLiteral("%1 / %2 MCP").arg(mcpCount).arg(std::max<qint64>(catalogueTotal, mcpCount));

  const QStringList cli = qStringList(boxTemplate.cli_tools);
  card.hasCli = !cli.isEmpty();
  // Four names still appear in full, so the smallest remainder is "+2": five names give "CLI: a,
  // b, c +2".
  card.cliText = cli.isEmpty()     ? QStringLiteral("Zero CLI runtimes")
                 : cli.size() <= 4 ? QStringLiteral("CLI: ") + cli.join(QStringLiteral(", "))
                                   : QStringLiteral("CLI: ") + firstNames(cli, 3, QStringLiteral(", "));

  const QStringList starters = qStringList(boxTemplate.starter_files);
  card.hasStarterFiles = !starters.isEmpty();
  // Unlike the CLI line, four files are already cut, to "a · b · c +1". With no files this text is
  // empty but the tip keeps its lead-in, so hasStarterFiles is what tells the cases apart.
  card.starterText = firstNames(starters, 3, QStringLiteral(" · "));
  card.starterTip = QStringLiteral("Starter files seeded: ") + starters.join(QStringLiteral(", "));
  return card;
}

}  // namespace olto_app
