#pragma once

#include <map>
#include <set>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "model/boxes/boxes_model.hpp"
#include "model/boxes/template_gallery.hpp"
#include "records/box_doctor.hpp"
#include "records/box_templates.hpp"

namespace olto_app {

// What the boxes screens share while the hub is open: the templates and the
// MCP tool catalogue, the doctor report per box, the tool presets and
// sections. The hub's session makes one each time the hub opens; it runs its
// commands through `model` and every answer arriving after the store is
// gone is dropped.
class BoxesHubStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(olto_app::BoxesModel* model READ model WRITE setModel NOTIFY modelChanged FINAL)
  Q_PROPERTY(QVariantList templates READ templates NOTIFY templatesChanged FINAL)
  Q_PROPERTY(int templateCount READ templateCount NOTIFY templatesChanged FINAL)
  Q_PROPERTY(int customTemplateCount READ customTemplateCount NOTIFY templatesChanged FINAL)
  Q_PROPERTY(QVariantList allMcpTools READ allMcpTools NOTIFY allMcpToolsChanged FINAL)
  Q_PROPERTY(bool templatesLoading READ templatesLoading NOTIFY templatesLoadingChanged FINAL)
  Q_PROPERTY(QString templatesError READ templatesError NOTIFY templatesErrorChanged FINAL)
  Q_PROPERTY(int totalMcpToolCount READ totalMcpToolCount NOTIFY allMcpToolsChanged FINAL)
  // The templates as the gallery shows them, by the category it chose.
  Q_PROPERTY(olto_app::TemplateGallery* gallery READ gallery CONSTANT FINAL)

 public:
  explicit BoxesHubStore(QObject* parent = nullptr);

  BoxesModel* model() const { return model_; }
  void setModel(BoxesModel* model);
  QVariantList templates() const;
  int templateCount() const { return static_cast<int>(templates_.size()); }
  int customTemplateCount() const;
  QVariantList allMcpTools() const;
  bool templatesLoading() const { return templatesLoading_; }
  QString templatesError() const { return templatesError_; }
  int totalMcpToolCount() const;
  TemplateGallery* gallery() { return &gallery_; }

  const std::vector<records::BoxTemplate>& templateRecords() const { return templates_; }
  const std::vector<records::McpToolInfo>& toolRecords() const { return tools_; }
  const std::map<QString, records::BoxDoctorReport>& doctorReportRecords() const { return doctorReports_; }
  // A check of the box is on its way; the last one failed with that text.
  bool doctorLoading(const QString& boxId) const { return doctorLoadingIds_.contains(boxId); }
  QString doctorError(const QString& boxId) const;

  Q_INVOKABLE void loadTemplates();
  void runDoctor(const QString& boxId);
  // Drops a deleted template from the list without waiting for a load.
  void forgetTemplate(const QString& templateId);
  Q_INVOKABLE QStringList minimal5Preset() const;
  Q_INVOKABLE QStringList readOnly6Preset() const;
  // Sections of {key, label, tools}; enabled names outside the catalogue end Ops.
  Q_INVOKABLE QVariantList groupedMcpTools(const QStringList& extraNames = {}) const;
  // The order a tool profile is saved in: catalogue tools in catalogue
  // order, then the others by code point.
  Q_INVOKABLE QStringList orderedMcpTools(const QStringList& selection) const;

  // `request` as the wizard fills it (see createBoxRequest); createFinished
  // tells whether the box exists, and does not come for a refused request.
  Q_INVOKABLE void createBox(const QVariantMap& request);

 signals:
  void modelChanged();
  void templatesChanged();
  void allMcpToolsChanged();
  void templatesLoadingChanged();
  void templatesErrorChanged();
  // A box's doctor report, check on its way or failure changed.
  void doctorChanged();
  void createFinished(bool created);

 private:
  // Hands the templates to the box cards and the gallery.
  void showTemplates();
  void setTemplatesLoading(bool loading);
  void setTemplatesError(const QString& error);

  QPointer<BoxesModel> model_;
  std::vector<records::BoxTemplate> templates_;
  std::vector<records::McpToolInfo> tools_;
  bool templatesLoading_ = false;
  QString templatesError_;
  std::map<QString, records::BoxDoctorReport> doctorReports_;
  std::set<QString> doctorLoadingIds_;
  std::map<QString, QString> doctorErrors_;
  TemplateGallery gallery_{this};
};

}  // namespace olto_app
