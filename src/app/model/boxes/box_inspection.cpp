/*
 * Works out the figures a box's inspector shows and the drafts its tool profile starts from.
 * boxDoctorFigures() resolves each count separately, so reported and derived numbers can stand
 * side by side. boxToolDrafts() fills every draft through fallbacks, draftsAfterReply() lays a
 * later reply over existing drafts, and templateDrafts() takes all three members from one
 * template. None of them keeps state.
 */
#include "model/boxes/box_inspection.hpp"

#include <algorithm>

#include "model/support/qt_text.hpp"

namespace olto_app {

namespace {

// The word of a profile this app knows, else none.
std::optional<QString> knownWord(const std::optional<records::NamedGrantProfile>& named) {
  if (!named || !named->profile) {
    return std::nullopt;
  }
  return qText(records::rawValue(*named->profile));
}

}  // namespace

BoxDoctorFigures boxDoctorFigures(const records::BoxDoctorReport* report, const records::BoxEntry& box,
                                  int storeTotal) {
  // Makes a missing report and a report without this member look the same, so each caller needs
  // just one fallback.
  const auto reported = [&](std::optional<std::int64_t> records::BoxDoctorReport::*member) {
    return report ? report->*member : std::nullopt;
  };
  BoxDoctorFigures figures;
  figures.total = static_cast<int>(
      reported(&records::BoxDoctorReport::mcp_total_count).value_or(box.total_mcp_tools.value_or(storeTotal)));
  if (const auto enabled = reported(&records::BoxDoctorReport::mcp_enabled_count)) {
    figures.enabled = static_cast<int>(*enabled);
  } else {
    // A box without a tool list counts as having all tools enabled. With a total of 21 and a list
    // of 8, enabled is 8 and excluded, unless reported, 13; a list longer than the total gives 0,
    // not a negative number.
    figures.enabled = box.mcp_tools ? static_cast<int>(box.mcp_tools->size()) : figures.total;
  }
  figures.excluded = static_cast<int>(reported(&records::BoxDoctorReport::excluded_bloat_count)
                                          .value_or(std::max(figures.total - figures.enabled, 0)));
  const std::optional<std::string>& binDir = report && report->bin_dir ? report->bin_dir : box.bin_dir;
  figures.binDir = binDir ? qText(*binDir) : QString();
  return figures;
}

BoxToolDrafts boxToolDrafts(const records::BoxEntry& box, const records::BoxTemplate* boxTemplate,
                            const std::vector<records::McpToolInfo>& catalogue) {
  BoxToolDrafts drafts;
  if (const auto resolved = knownWord(box.resolvedGrantProfile())) {
    drafts.grant = *resolved;
  } else if (box.grant_profile && !box.grant_profile->empty()) {
    // Must stay ahead of the template's branch, or an unknown profile would be replaced by the
    // template's. boxGrant() differs here: it shows such a word as written.
    drafts.grant = QString();
  } else if (const auto parsed = boxTemplate ? knownWord(boxTemplate->parsedGrantProfile()) : std::nullopt) {
    drafts.grant = *parsed;
  } else {
    drafts.grant = QStringLiteral("agent");
  }

  // An empty list counts as given, so a box with every tool switched off does not fall back to its
  // template.
  if (box.mcp_tools) {
    drafts.mcp = qStringList(*box.mcp_tools);
  } else if (boxTemplate) {
    drafts.mcp = qStringList(boxTemplate->mcp_tools);
  } else {
    for (const records::McpToolInfo& tool : catalogue) {
      drafts.mcp.append(qText(tool.name));
    }
  }

  if (box.cli_tools) {
    drafts.cli = qStringList(*box.cli_tools);
  } else if (boxTemplate) {
    drafts.cli = qStringList(boxTemplate->cli_tools);
  }
  return drafts;
}

// There is no fallback here: a list the reply leaves out keeps its draft, while an empty one
// clears it.
BoxToolDrafts draftsAfterReply(BoxToolDrafts drafts, const records::BoxEntry& box) {
  if (box.mcp_tools) {
    drafts.mcp = qStringList(*box.mcp_tools);
  }
  if (box.cli_tools) {
    drafts.cli = qStringList(*box.cli_tools);
  }
  if (const auto resolved = knownWord(box.resolvedGrantProfile())) {
    drafts.grant = *resolved;
  }
  return drafts;
}

BoxToolDrafts templateDrafts(const records::BoxTemplate& boxTemplate) {
  // The values follow the member order grant, mcp, cli. Both lists have the same type, so swapping
  // them would still compile.
  return {knownWord(boxTemplate.parsedGrantProfile()).value_or(QString()), qStringList(boxTemplate.mcp_tools),
          qStringList(boxTemplate.cli_tools)};
}

}  // namespace olto_app
