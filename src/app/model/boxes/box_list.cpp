#include "model/boxes/box_list.hpp"

#include <algorithm>

#include "model/boxes/box_variants.hpp"
#include "model/drive/drive_presentation.hpp"
#include "model/support/json_record_array.hpp"

namespace olto_app {

BoxList::BoxList(QObject* parent) : KeyedRowList(QStringLiteral("id"), {QByteArrayLiteral("figures")}, parent) {}

QVariant BoxList::data(const QModelIndex& index, int role) const {
  QVariant value = KeyedRowList::data(index, role);
  if (roleNames().value(role) == QByteArrayLiteral("row")) {
    QVariantMap box = value.toMap();
    box.remove(QStringLiteral("figures"));
    return box;
  }
  return value;
}

void BoxList::setBoxes(const std::vector<records::BoxEntry>& boxes) {
  boxes_ = boxes;
  present();
}

void BoxList::setTemplates(const std::vector<records::BoxTemplate>& templates, int catalogueTotal) {
  templates_ = templates;
  catalogueTotal_ = catalogueTotal;
  present();
}

void BoxList::setActiveBox(const std::string& activeBoxId, const std::string& workspacePath) {
  activeBoxId_ = activeBoxId;
  workspacePath_ = workspacePath;
  present();
}

bool BoxList::showJson(const QString& boxes, const QString& templates, int catalogueTotal, const QString& activeBoxId,
                       const QString& workspacePath) {
  std::optional<std::vector<records::BoxEntry>> boxRecords = readRecordArray(boxes, &records::readBoxEntry);
  std::optional<std::vector<records::BoxTemplate>> templateRecords = readRecordArray(templates, &records::readBoxTemplate);
  const bool read = boxRecords && templateRecords;
  boxes_ = read ? std::move(*boxRecords) : std::vector<records::BoxEntry>();
  templates_ = read ? std::move(*templateRecords) : std::vector<records::BoxTemplate>();
  catalogueTotal_ = catalogueTotal;
  activeBoxId_ = activeBoxId.toStdString();
  workspacePath_ = workspacePath.toStdString();
  present();
  return read;
}

void BoxList::present() {
  setRowsOf(boxes_, [this](const records::BoxEntry& box) {
    const auto found = std::ranges::find(templates_, box.template_id.value_or(std::string()), &records::BoxTemplate::id);
    const records::BoxTemplate* boxTemplate = box.template_id && found != templates_.end() ? &*found : nullptr;
    QVariantMap row = boxEntryVariant(box);
    row.insert(QStringLiteral("figures"),
               QVariant::fromValue(boxCardFigures(box, boxTemplate, catalogueTotal_,
                                                  isActiveBox(box, activeBoxId_, workspacePath_))));
    return row;
  });
}

}  // namespace olto_app
