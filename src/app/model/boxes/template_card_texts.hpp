#pragma once

#include <QString>
#include <QtCore/qobjectdefs.h>

#include "records/box_templates.hpp"

namespace olto_app {

// The texts of a template's card in the gallery.
struct TemplateCardTexts {
  Q_GADGET
  // "n / m MCP": m is the catalogue's size, never fewer than the template's n.
  Q_PROPERTY(QString mcpText MEMBER mcpText)
  Q_PROPERTY(bool hasCli MEMBER hasCli)
  // "Zero CLI runtimes", every name up to four, else three and "+k".
  Q_PROPERTY(QString cliText MEMBER cliText)
  // The first three starter files and "+k" for the rest.
  Q_PROPERTY(QString starterText MEMBER starterText)

 public:
  QString mcpText;
  bool hasCli = false;
  QString cliText;
  QString starterText;

  bool operator==(const TemplateCardTexts&) const = default;
};

TemplateCardTexts templateCardTexts(const records::BoxTemplate& boxTemplate, int catalogueTotal);

}  // namespace olto_app
