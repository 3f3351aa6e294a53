#pragma once

#include <map>
#include <set>
#include <vector>

#include <QJSValue>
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
// sections. The hub makes one each time it opens; it runs its commands
// through `model` (the BoxesModel) and every answer arriving after the store
// is gone is dropped.
//
// The asynchronous actions below that take a `callback` call it once with
// (error, value): error is the friendly text of a failure or "" on success,
// value the map of the changed box or saved template, or null.
class BoxesHubStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QVariantList templates READ templates NOTIFY templatesChanged)
  Q_PROPERTY(QVariantList allMcpTools READ allMcpTools NOTIFY allMcpToolsChanged)
  Q_PROPERTY(bool templatesLoading READ templatesLoading NOTIFY templatesLoadingChanged)
  Q_PROPERTY(QString templatesError READ templatesError NOTIFY templatesErrorChanged)
  Q_PROPERTY(QVariantMap doctorReports READ doctorReports NOTIFY doctorReportsChanged)
  Q_PROPERTY(QStringList doctorLoadingIds READ doctorLoadingIds NOTIFY doctorLoadingIdsChanged)
  Q_PROPERTY(QVariantMap doctorErrors READ doctorErrors NOTIFY doctorErrorsChanged)
  Q_PROPERTY(int totalMcpToolCount READ totalMcpToolCount NOTIFY allMcpToolsChanged)
  // The templates as the gallery shows them, by the category it chose.
  Q_PROPERTY(olto_app::TemplateGallery* gallery READ gallery CONSTANT FINAL)

 public:
  explicit BoxesHubStore(QObject* parent = nullptr);

  QObject* model() const { return model_; }
  void setModel(QObject* model);
  QVariantList templates() const;
  QVariantList allMcpTools() const;
  bool templatesLoading() const { return templatesLoading_; }
  QString templatesError() const { return templatesError_; }
  QVariantMap doctorReports() const;
  QStringList doctorLoadingIds() const;
  QVariantMap doctorErrors() const;
  int totalMcpToolCount() const;
  TemplateGallery* gallery() { return &gallery_; }

  const std::vector<records::BoxTemplate>& templateRecords() const { return templates_; }
  const std::vector<records::McpToolInfo>& toolRecords() const { return tools_; }
  const std::map<QString, records::BoxDoctorReport>& doctorReportRecords() const { return doctorReports_; }

  Q_INVOKABLE void loadTemplates();
  Q_INVOKABLE void runDoctor(const QString& boxId);
  // The template of that id, else null (also for an empty id).
  Q_INVOKABLE QVariant templateFor(const QString& templateId) const;
  // Drops a deleted template from the list without waiting for a load.
  Q_INVOKABLE void forgetTemplate(const QString& templateId);
  Q_INVOKABLE QStringList minimal5Preset() const;
  Q_INVOKABLE QStringList readOnly6Preset() const;
  // Sections of {key, label, tools}; enabled names outside the catalogue end Ops.
  Q_INVOKABLE QVariantList groupedMcpTools(const QStringList& extraNames = {}) const;
  // The order a tool profile is saved in: catalogue tools in catalogue
  // order, then the others by code point.
  Q_INVOKABLE QStringList orderedMcpTools(const QStringList& selection) const;

  // `request` as the wizard fills it (see createBoxRequest); `onComplete`
  // gets whether the box exists, and is not called for a refused request.
  Q_INVOKABLE void createBox(const QVariantMap& request, const QJSValue& onComplete = {});
  // `grantProfile` is one of the five profile words; another is refused.
  Q_INVOKABLE void updateBoxTools(const QString& boxId, const QStringList& mcpTools, const QStringList& cliTools,
                                  const QString& grantProfile, const QJSValue& callback);
  Q_INVOKABLE void resetBoxToolsToTemplate(const QString& boxId, const QJSValue& callback);
  Q_INVOKABLE void saveBoxAsTemplate(const QString& boxId, const QString& name, const QString& tagline,
                                     const QJSValue& callback);
  Q_INVOKABLE void deleteCustomTemplate(const QString& templateId, const QJSValue& callback);

 signals:
  void modelChanged();
  void templatesChanged();
  void allMcpToolsChanged();
  void templatesLoadingChanged();
  void templatesErrorChanged();
  void doctorReportsChanged();
  void doctorLoadingIdsChanged();
  void doctorErrorsChanged();

 private:
  BoxesModel* boxes() const;
  // Hands the templates to the box cards and the gallery.
  void showTemplates();
  void setTemplatesLoading(bool loading);
  void setTemplatesError(const QString& error);
  void answer(const QJSValue& callback, const QString& error, const QVariant& value);
  // A tool-profile reply: the changed box's map, or null when it printed none.
  void answerBox(const QJSValue& callback, const std::expected<std::optional<records::BoxEntry>, QString>& box);

  QPointer<QObject> model_;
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
