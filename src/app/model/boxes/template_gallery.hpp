#pragma once

#include <vector>

#include <QString>
#include <QVariantList>

#include "model/boxes/box_card_figures.hpp"
#include "model/boxes/template_categories.hpp"
#include "model/support/keyed_row_list.hpp"
#include "records/box_templates.hpp"

namespace olto_app {

// The templates gallery: its category pills, the chosen one, and the
// templates of that category as rows keyed by template id. A row is the
// template whole (boxTemplateVariant's members, for the actions that take
// it); the role "presentation" is what its card shows
// (TemplateCardPresentation).
class TemplateGallery : public olto_app::KeyedRowList {
  Q_OBJECT
  // TemplateCategory values, "All" first.
  Q_PROPERTY(QVariantList categories READ categories NOTIFY categoriesChanged FINAL)
  // A category key; one no template has any more stays chosen and shows none.
  Q_PROPERTY(QString selectedCategory READ selectedCategory WRITE setSelectedCategory NOTIFY selectedCategoryChanged
                 FINAL)

 public:
  explicit TemplateGallery(QObject* parent = nullptr);

  QVariantList categories() const;
  QString selectedCategory() const { return selectedCategory_; }
  void setSelectedCategory(const QString& category);

  void setTemplates(const std::vector<records::BoxTemplate>& templates, int catalogueTotal);
  // Templates given as a JSON array in the program's member names, for
  // galleries that do not come from the program; false, and none shown,
  // when one does not read.
  Q_INVOKABLE bool showJson(const QString& templates, int catalogueTotal);

 signals:
  void categoriesChanged();
  void selectedCategoryChanged();

 private:
  void present();

  std::vector<records::BoxTemplate> templates_;
  int catalogueTotal_ = kDefaultMcpToolCount;
  QList<TemplateCategory> categories_{templateCategories({})};
  QString selectedCategory_ = kAllTemplates;
};

}  // namespace olto_app
