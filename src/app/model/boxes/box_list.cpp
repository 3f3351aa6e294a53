/*
 * Keeps the boxes, their templates and the active box's identifiers, and derives the card rows
 * from all of them together. Each setter stores its part and calls present(), which joins every
 * box to its template and computes its figures. The setters can therefore come in any order: boxes
 * set before their templates show without them and are completed by the next call.
 */
#include "model/boxes/box_list.hpp"

#include <algorithm>

#include "model/drive/drive_presentation.hpp"
#include "model/support/json_record_array.hpp"
#include "model/support/qt_text.hpp"

namespace olto_app {

// These nine names are the keys of the map built in present(), so a change to one has to be made
// in both places.
BoxList::BoxList(QObject* parent)
    : KeyedRowList(QStringLiteral("boxId"),
                   {QByteArrayLiteral("boxId"), QByteArrayLiteral("name"), QByteArrayLiteral("description"),
                    QByteArrayLiteral("mountPath"), QByteArrayLiteral("mounted"), QByteArrayLiteral("workspaceExists"),
                    QByteArrayLiteral("hostedConnected"), QByteArrayLiteral("revision"), QByteArrayLiteral("figures")},
                   parent) {}

void BoxList::setBoxes(const std::vector<records::BoxEntry>& boxes) {
  boxes_ = boxes;
  present();
  // Emitted after present(), so a receiver finds the new rows in place.
  emit boxesListed();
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
  // Both texts must be readable: if either fails, boxes and templates are both emptied. The
  // identifiers are still stored and boxesListed is still emitted, so the return value alone
  // reports the failure.
  const bool read = boxRecords && templateRecords;
  boxes_ = read ? std::move(*boxRecords) : std::vector<records::BoxEntry>();
  templates_ = read ? std::move(*templateRecords) : std::vector<records::BoxTemplate>();
  catalogueTotal_ = catalogueTotal;
  activeBoxId_ = activeBoxId.toStdString();
  workspacePath_ = workspacePath.toStdString();
  present();
  emit boxesListed();
  return read;
}

// The pointer leads into boxes_ and holds only until setBoxes() or showJson() replaces the list;
// an unknown id gives null.
const records::BoxEntry* BoxList::box(const QString& boxId) const {
  const auto found = std::ranges::find(boxes_, boxId.toStdString(), &records::BoxEntry::id);
  return found == boxes_.end() ? nullptr : &*found;
}

void BoxList::present() {
  setRowsOf(boxes_, [this](const records::BoxEntry& box) {
    // A box without a template_id searches with an empty text, so the check on template_id below
    // is needed to discard a template that matched by having an empty id. An id that is not listed
    // gives null too, and the figures then rest on the box's own values.
    const auto found = std::ranges::find(templates_, box.template_id.value_or(std::string()), &records::BoxTemplate::id);
    const records::BoxTemplate* boxTemplate = box.template_id && found != templates_.end() ? &*found : nullptr;
    return QVariantMap{
        {QStringLiteral("boxId"), qText(box.id)},
        {QStringLiteral("name"), qText(box.name)},
        {QStringLiteral("description"), qText(box.description.value_or(std::string()))},
        {QStringLiteral("mountPath"), qText(box.mount_path)},
        {QStringLiteral("mounted"), box.mounted},
        {QStringLiteral("workspaceExists"), box.workspace_exists},
        {QStringLiteral("hostedConnected"), box.hosted_connected},
        {QStringLiteral("revision"), box.revision ? QString::number(*box.revision) : QString()},
        {QStringLiteral("figures"), QVariant::fromValue(boxCardFigures(box, boxTemplate, catalogueTotal_,
                                                                        isActiveBox(box, activeBoxId_, workspacePath_)))}};
  });
}

}  // namespace olto_app
