/*
 * Turns a box record, and its template if there is one, into the texts and flags of one card.
 * boxCardFigures() settles each member separately, so a card can mix the box's own tool list with
 * its template's profile. It takes the profile word from boxGrant(), which leaves the choice
 * between known and written word to grantWord(). The functions keep no state.
 */
#include "model/boxes/box_card_figures.hpp"

#include <algorithm>

#include "model/support/qt_text.hpp"

namespace olto_app {

namespace {

// Up to five names, else the first four and "+n".
QString shortList(const QStringList& names) {
  // Six names give four and "+2", so a lone "+1" never appears.
  if (names.size() <= 5) {
    return names.join(QStringLiteral(", "));
  }
  return names.first(4).join(QStringLiteral(", ")) + QStringLiteral(" +%1").arg(names.size() - 4);
}

// A count above the total also reads as all enabled: with a total of 21 and 23 listed tools the
// difference is -2, which is below 1.
QString mcpHelpText(qint64 count, qint64 total) {
  return total - count < 1 ? QStringLiteral("All %1 MCP tools enabled").arg(total)
                           : QStringLiteral("%1 unused MCP tools excluded from this box").arg(total - count);
}

}  // namespace

// An empty profile text in the box counts as none and lets the template's through.
std::optional<QString> boxGrant(const records::BoxEntry& box, const records::BoxTemplate* boxTemplate) {
  if (box.grant_profile && !box.grant_profile->empty()) {
    return grantWord(box.resolvedGrantProfile(), *box.grant_profile);
  }
  if (boxTemplate) {
    return grantWord(boxTemplate->parsedGrantProfile(), boxTemplate->grant_profile);
  }
  return std::nullopt;
}

QString grantWord(const std::optional<records::NamedGrantProfile>& named, const std::string& written) {
  return named && named->profile ? qText(std::string(records::rawValue(*named->profile))) : qText(written);
}

BoxCardFigures boxCardFigures(const records::BoxEntry& box, const records::BoxTemplate* boxTemplate,
                              int catalogueTotal, bool active) {
  BoxCardFigures figures;
  figures.active = active;
  if (const std::optional<std::string> label = box.displayTemplateName()) {
    figures.templateLabel = qText(*label);
  } else if (boxTemplate) {
    figures.templateLabel = qText(boxTemplate->name);
  }
  figures.templateSymbol = boxTemplate ? qText(boxTemplate->sfSymbol()) : QStringLiteral("square.grid.2x2");

  // A null pointer means neither side gives a list. An empty list in the box is still a list: it
  // hides the template's and counts 0.
  const std::vector<std::string>* mcp = box.mcp_tools ? &*box.mcp_tools : boxTemplate ? &boxTemplate->mcp_tools : nullptr;
  const qint64 mcpCount = mcp ? static_cast<qint64>(mcp->size()) : 0;
  // Without a total of the box's own, the larger number wins, so 23 tools against a catalogue of
  // 21 show as "23 / 23".
  const qint64 mcpTotal = box.total_mcp_tools ? *box.total_mcp_tools : std::max<qint64>(catalogueTotal, mcpCount);
  figures.hasMcpList = mcp != nullptr;
  figures.mcpText = QStringLiteral("%1 / %2 MCP tools").arg(mcpCount).arg(mcpTotal);
  figures.mcpHelp = mcpHelpText(mcpCount, mcpTotal);

  const std::vector<std::string>* cli = box.cli_tools ? &*box.cli_tools : boxTemplate ? &boxTemplate->cli_tools : nullptr;
  const QStringList cliNames = cli ? qStringList(*cli) : QStringList();
  figures.hasCliList = cli != nullptr;
  // True for a missing list as well as an empty one; hasCliList tells the two apart.
  figures.cliNone = cliNames.isEmpty();
  figures.cliText = figures.cliNone ? QStringLiteral("0 CLI tools · Zero Bloat") : shortList(cliNames);
  figures.cliShims = QStringLiteral("Isolated CLI shims: ") + cliNames.join(QStringLiteral(", "));

  figures.grant = boxGrant(box, boxTemplate).value_or(QString());
  return figures;
}

}  // namespace olto_app
