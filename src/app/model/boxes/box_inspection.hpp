#pragma once

#include <vector>

#include <QString>
#include <QStringList>
#include <QtCore/qobjectdefs.h>

#include "records/box_doctor.hpp"
#include "records/box_entry.hpp"
#include "records/box_templates.hpp"

namespace olto_app {

// The tool counts and shims folder the inspector's doctor shows.
struct BoxDoctorFigures {
  Q_GADGET
  Q_PROPERTY(int total MEMBER total FINAL)
  Q_PROPERTY(int enabled MEMBER enabled FINAL)
  Q_PROPERTY(int excluded MEMBER excluded FINAL)
  // "" for none.
  Q_PROPERTY(QString binDir MEMBER binDir FINAL)

 public:
  int total = 0;
  int enabled = 0;
  int excluded = 0;
  QString binDir;

  bool operator==(const BoxDoctorFigures&) const = default;
};

// One command-line tool of a doctor report, as its chip shows it.
struct BoxCliCheckPresentation {
  Q_GADGET
  Q_PROPERTY(QString tool MEMBER tool FINAL)
  Q_PROPERTY(bool found MEMBER found FINAL)
  Q_PROPERTY(bool shimmed MEMBER shimmed FINAL)
  // "" when the report gives none.
  Q_PROPERTY(QString resolvedPath MEMBER resolvedPath FINAL)

 public:
  QString tool;
  bool found = false;
  bool shimmed = false;
  QString resolvedPath;

  bool operator==(const BoxCliCheckPresentation&) const = default;
};

// What the inspector's tool profile starts from.
struct BoxToolDrafts {
  // A profile word; "" when the box names one this app does not know.
  QString grant;
  QStringList mcp;
  QStringList cli;

  bool operator==(const BoxToolDrafts&) const = default;
};

// Each member is the report's (the program's doctor counts), else the
// box's, else `storeTotal` (the catalogue's size); a report may be none.
BoxDoctorFigures boxDoctorFigures(const records::BoxDoctorReport* report, const records::BoxEntry& box,
                                  int storeTotal);
// The box's tools and profile, else its template's (none when not listed),
// else the whole catalogue with the agent profile. A box naming a profile
// this app does not know gets none, not its template's.
BoxToolDrafts boxToolDrafts(const records::BoxEntry& box, const records::BoxTemplate* boxTemplate,
                            const std::vector<records::McpToolInfo>& catalogue);
// A tool-profile reply's box over the drafts: the members it gives, its
// profile only when this app knows it.
BoxToolDrafts draftsAfterReply(BoxToolDrafts drafts, const records::BoxEntry& box);
// A template's tools and profile word ("" for one this app does not know).
BoxToolDrafts templateDrafts(const records::BoxTemplate& boxTemplate);

}  // namespace olto_app
