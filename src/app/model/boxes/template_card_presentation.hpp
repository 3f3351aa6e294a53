#pragma once

#include <QString>
#include <QtCore/qobjectdefs.h>

#include "records/box_templates.hpp"

namespace olto_app {

// What a template's card in the gallery shows.
struct TemplateCardPresentation {
  Q_GADGET
  Q_PROPERTY(QString templateId MEMBER templateId FINAL)
  Q_PROPERTY(QString name MEMBER name FINAL)
  Q_PROPERTY(QString tagline MEMBER tagline FINAL)
  Q_PROPERTY(QString categoryLabel MEMBER categoryLabel FINAL)
  // The icon's SF Symbols name (the QML icon table maps it).
  Q_PROPERTY(QString symbol MEMBER symbol FINAL)
  Q_PROPERTY(bool custom MEMBER custom FINAL)
  // A known profile's word, else the word as written.
  Q_PROPERTY(QString grant MEMBER grant FINAL)
  // "n / m MCP": m is the catalogue's size, never fewer than the template's n.
  Q_PROPERTY(QString mcpText MEMBER mcpText FINAL)
  Q_PROPERTY(bool hasCli MEMBER hasCli FINAL)
  // "Zero CLI runtimes", every name up to four, else three and "+k".
  Q_PROPERTY(QString cliText MEMBER cliText FINAL)
  Q_PROPERTY(bool hasStarterFiles MEMBER hasStarterFiles FINAL)
  // The first three starter files and "+k" for the rest; all of them in the tip.
  Q_PROPERTY(QString starterText MEMBER starterText FINAL)
  Q_PROPERTY(QString starterTip MEMBER starterTip FINAL)

 public:
  QString templateId;
  QString name;
  QString tagline;
  QString categoryLabel;
  QString symbol;
  bool custom = false;
  QString grant;
  QString mcpText;
  bool hasCli = false;
  QString cliText;
  bool hasStarterFiles = false;
  QString starterText;
  QString starterTip;

  bool operator==(const TemplateCardPresentation&) const = default;
};

TemplateCardPresentation templateCardPresentation(const records::BoxTemplate& boxTemplate, int catalogueTotal);

}  // namespace olto_app
