#pragma once

#include <QString>
#include <QStringList>
#include <QtCore/qobjectdefs.h>

#include "records/box_entry.hpp"
#include "records/box_templates.hpp"

namespace olto_app {

// The MCP catalogue's size while the catalogue itself has not loaded.
inline constexpr int kDefaultMcpToolCount = 21;

// What a box's card shows: the box's own values, else its template's; a
// member the box and template both leave out shows nothing.
struct BoxCardFigures {
  Q_GADGET
  Q_PROPERTY(bool active MEMBER active)
  Q_PROPERTY(QString templateLabel MEMBER templateLabel)
  Q_PROPERTY(QString templateSymbol MEMBER templateSymbol)
  Q_PROPERTY(bool hasMcpList MEMBER hasMcpList)
  Q_PROPERTY(QString mcpText MEMBER mcpText)
  Q_PROPERTY(QString mcpHelp MEMBER mcpHelp)
  Q_PROPERTY(bool hasCliList MEMBER hasCliList)
  Q_PROPERTY(bool cliNone MEMBER cliNone)
  Q_PROPERTY(QString cliText MEMBER cliText)
  Q_PROPERTY(QString cliShims MEMBER cliShims)
  // The profile word, "" for none.
  Q_PROPERTY(QString grant MEMBER grant)

 public:
  bool active = false;
  QString templateLabel;
  QString templateSymbol;
  bool hasMcpList = false;
  QString mcpText;
  QString mcpHelp;
  bool hasCliList = false;
  bool cliNone = true;
  QString cliText;
  QString cliShims;
  QString grant;

  bool operator==(const BoxCardFigures&) const = default;
};

// A known profile's word, else the word as written.
QString grantWord(const std::optional<records::NamedGrantProfile>& named, const std::string& written);
// The profile word a box shows: its own, else its template's (`boxTemplate`
// may be null); none when neither names one.
std::optional<QString> boxGrant(const records::BoxEntry& box, const records::BoxTemplate* boxTemplate);

// `boxTemplate` is the box's template when listed, else null;
// `catalogueTotal` the MCP catalogue's size.
BoxCardFigures boxCardFigures(const records::BoxEntry& box, const records::BoxTemplate* boxTemplate,
                              int catalogueTotal, bool active);

}  // namespace olto_app
