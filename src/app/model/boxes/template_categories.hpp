#pragma once

#include <QList>
#include <QString>
#include <QtCore/qobjectdefs.h>

#include <vector>

#include "records/box_templates.hpp"

namespace olto_app {

// One pill of the templates gallery: the category key the cards are filtered
// by, and its label.
struct TemplateCategory {
  Q_GADGET
  Q_PROPERTY(QString key MEMBER key FINAL)
  Q_PROPERTY(QString label MEMBER label FINAL)

 public:
  QString key;
  QString label;

  bool operator==(const TemplateCategory&) const = default;
};

// The key of the pill that shows every template.
inline const QString kAllTemplates = QStringLiteral("all");

// "All", then the known categories present in their fixed order, labelled as
// their first template labels them, then the other keys in code-unit order,
// each word capitalised.
QList<TemplateCategory> templateCategories(const std::vector<records::BoxTemplate>& templates);

}  // namespace olto_app
