/*
 * Keeps the full template list and shows the part of it that matches the chosen category as rows.
 * New templates and a new category both end in present(), which recomputes the pills and the rows
 * from the stored state.
 */
#include "model/boxes/template_gallery.hpp"

#include "model/boxes/box_variants.hpp"
#include "model/boxes/template_card_presentation.hpp"
#include "model/support/json_record_array.hpp"

namespace olto_app {

TemplateGallery::TemplateGallery(QObject* parent)
    : KeyedRowList(QStringLiteral("id"), {QByteArrayLiteral("presentation")}, parent) {}

QVariantList TemplateGallery::categories() const {
  QVariantList list;
  for (const TemplateCategory& category : categories_) {
    list.append(QVariant::fromValue(category));
  }
  return list;
}

void TemplateGallery::setSelectedCategory(const QString& category) {
  if (selectedCategory_ != category) {
    selectedCategory_ = category;
    emit selectedCategoryChanged();
    present();
  }
}

// Presents without comparing first, since a new catalogue total alone changes the text on the
// cards.
void TemplateGallery::setTemplates(const std::vector<records::BoxTemplate>& templates, int catalogueTotal) {
  templates_ = templates;
  catalogueTotal_ = catalogueTotal;
  present();
}

bool TemplateGallery::showJson(const QString& templates, int catalogueTotal) {
  std::optional<std::vector<records::BoxTemplate>> read = readRecordArray(templates, &records::readBoxTemplate);
  // Moving the vector out leaves the optional engaged, so has_value() below still tells whether
  // the JSON was read.
  setTemplates(read ? std::move(*read) : std::vector<records::BoxTemplate>(), catalogueTotal);
  return read.has_value();
}

void TemplateGallery::present() {
  QList<TemplateCategory> categories = templateCategories(templates_);
  // Announced only on a real difference, so that choosing a category does not make the pills
  // rebuild.
  if (categories != categories_) {
    categories_ = std::move(categories);
    emit categoriesChanged();
  }
  // Pointers avoid copying records; they refer into templates_ and last only until it is next
  // assigned.
  std::vector<const records::BoxTemplate*> shown;
  for (const records::BoxTemplate& boxTemplate : templates_) {
    if (selectedCategory_ == kAllTemplates || qText(boxTemplate.categoryKey()) == selectedCategory_) {
      shown.push_back(&boxTemplate);
    }
  }
  setRowsOf(shown, [this](const records::BoxTemplate* boxTemplate) {
    QVariantMap row = boxTemplateVariant(*boxTemplate);
    row.insert(QStringLiteral("presentation"), QVariant::fromValue(templateCardPresentation(*boxTemplate, catalogueTotal_)));
    return row;
  });
}

}  // namespace olto_app
