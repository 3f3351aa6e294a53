#pragma once

#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "model/boxes/box_inspection.hpp"
#include "model/boxes/boxes_hub_store.hpp"
#include "records/box_entry.hpp"

namespace olto_app {

class BoxesModel;
class DriveModel;

// The boxes hub while it is open: the tab, the new-box wizard, which box's
// inspector, fork or rename form is open, the inspector's drafts, which box
// or template waits for a delete confirmation, and the chains an action
// runs (a saved tool profile reloads the boxes and the overview and checks
// the box again). The hub makes one each time it opens, with its store;
// answers arriving after it is gone are dropped.
class BoxesHubSession : public QObject {
  Q_OBJECT
  Q_PROPERTY(olto_app::BoxesModel* boxes READ boxes WRITE setBoxes NOTIFY boxesChanged FINAL)
  Q_PROPERTY(olto_app::DriveModel* drive READ drive WRITE setDrive NOTIFY driveChanged FINAL)
  Q_PROPERTY(olto_app::BoxesHubStore* store READ store CONSTANT FINAL)

  // "boxes" or "templates".
  Q_PROPERTY(QString selectedTab READ selectedTab WRITE setSelectedTab NOTIFY changed FINAL)
  Q_PROPERTY(bool showCreator READ showCreator NOTIFY changed FINAL)
  Q_PROPERTY(QString creatorInitialTemplateId READ creatorInitialTemplateId NOTIFY changed FINAL)
  // "" when no inspector is open; its mode is "doctor", "tools" or "saveTemplate".
  Q_PROPERTY(QString inspectedBoxId READ inspectedBoxId NOTIFY changed FINAL)
  Q_PROPERTY(QString inspectorMode READ inspectorMode NOTIFY changed FINAL)
  Q_PROPERTY(QString forkingBoxId READ forkingBoxId NOTIFY changed FINAL)
  Q_PROPERTY(QString forkName READ forkName WRITE setForkName NOTIFY changed FINAL)
  Q_PROPERTY(QString forkDescription READ forkDescription WRITE setForkDescription NOTIFY changed FINAL)
  Q_PROPERTY(QString renamingBoxId READ renamingBoxId NOTIFY changed FINAL)
  Q_PROPERTY(QString renameText READ renameText WRITE setRenameText NOTIFY changed FINAL)
  // The box or custom template a confirmation asks about, by id and name.
  Q_PROPERTY(bool deleteBoxPending READ deleteBoxPending NOTIFY changed FINAL)
  Q_PROPERTY(QString pendingDeleteBoxId READ pendingDeleteBoxId NOTIFY changed FINAL)
  Q_PROPERTY(QString pendingDeleteBoxName READ pendingDeleteBoxName NOTIFY changed FINAL)
  Q_PROPERTY(bool deleteTemplatePending READ deleteTemplatePending NOTIFY changed FINAL)
  Q_PROPERTY(QString pendingDeleteTemplateName READ pendingDeleteTemplateName NOTIFY changed FINAL)

  // The inspected box's tool profile as edited, and whether it can be saved.
  Q_PROPERTY(QString draftGrant READ draftGrant WRITE setDraftGrant NOTIFY changed FINAL)
  Q_PROPERTY(QStringList draftMcpTools READ draftMcpTools WRITE setDraftMcpTools NOTIFY changed FINAL)
  Q_PROPERTY(QStringList draftCliTools READ draftCliTools WRITE setDraftCliTools NOTIFY changed FINAL)
  Q_PROPERTY(bool savingTools READ savingTools NOTIFY changed FINAL)
  Q_PROPERTY(bool canSaveTools READ canSaveTools NOTIFY changed FINAL)
  // Its save as template: the name and tagline as typed, the counts and
  // grant the template takes, and the template saved last ("" for none).
  Q_PROPERTY(QString templateName READ templateName WRITE setTemplateName NOTIFY changed FINAL)
  Q_PROPERTY(QString templateTagline READ templateTagline WRITE setTemplateTagline NOTIFY changed FINAL)
  Q_PROPERTY(bool savingTemplate READ savingTemplate NOTIFY changed FINAL)
  Q_PROPERTY(bool canSaveTemplate READ canSaveTemplate NOTIFY changed FINAL)
  Q_PROPERTY(int templateMcpCount READ templateMcpCount NOTIFY changed FINAL)
  Q_PROPERTY(int templateCliCount READ templateCliCount NOTIFY changed FINAL)
  Q_PROPERTY(QString templateGrant READ templateGrant NOTIFY changed FINAL)
  Q_PROPERTY(QString savedTemplateName READ savedTemplateName NOTIFY changed FINAL)
  // Its doctor: a check on its way, the last failure ("" for none), the
  // last report ("healthy", "unhealthy" or "unknown"), with its figures,
  // command-line checks (BoxCliCheckPresentation) and warnings.
  Q_PROPERTY(bool doctorLoading READ doctorLoading NOTIFY doctorChanged FINAL)
  Q_PROPERTY(QString doctorError READ doctorError NOTIFY doctorChanged FINAL)
  Q_PROPERTY(bool hasDoctorReport READ hasDoctorReport NOTIFY doctorChanged FINAL)
  Q_PROPERTY(QString doctorVerdict READ doctorVerdict NOTIFY doctorChanged FINAL)
  Q_PROPERTY(olto_app::BoxDoctorFigures doctorFigures READ doctorFigures NOTIFY doctorChanged FINAL)
  Q_PROPERTY(QVariantList doctorChecks READ doctorChecks NOTIFY doctorChanged FINAL)
  Q_PROPERTY(QStringList doctorWarnings READ doctorWarnings NOTIFY doctorChanged FINAL)

 public:
  explicit BoxesHubSession(QObject* parent = nullptr);

  BoxesModel* boxes() const { return boxes_; }
  void setBoxes(BoxesModel* boxes);
  DriveModel* drive() const { return drive_; }
  void setDrive(DriveModel* drive);
  BoxesHubStore* store() { return &store_; }

  QString selectedTab() const { return selectedTab_; }
  void setSelectedTab(const QString& tab);
  bool showCreator() const { return showCreator_; }
  QString creatorInitialTemplateId() const { return creatorInitialTemplateId_; }
  QString inspectedBoxId() const { return inspectedBoxId_; }
  QString inspectorMode() const { return inspectorMode_; }
  QString forkingBoxId() const { return forkingBoxId_; }
  QString forkName() const { return forkName_; }
  void setForkName(const QString& name);
  QString forkDescription() const { return forkDescription_; }
  void setForkDescription(const QString& description);
  QString renamingBoxId() const { return renamingBoxId_; }
  QString renameText() const { return renameText_; }
  void setRenameText(const QString& text);
  bool deleteBoxPending() const { return pendingDeleteBox_.has_value(); }
  QString pendingDeleteBoxId() const { return pendingDeleteBox_ ? pendingDeleteBox_->id : QString(); }
  QString pendingDeleteBoxName() const { return pendingDeleteBox_ ? pendingDeleteBox_->name : QString(); }
  bool deleteTemplatePending() const { return pendingDeleteTemplate_.has_value(); }
  QString pendingDeleteTemplateName() const { return pendingDeleteTemplate_ ? pendingDeleteTemplate_->name : QString(); }

  QString draftGrant() const { return drafts_.grant; }
  void setDraftGrant(const QString& grant);
  QStringList draftMcpTools() const { return drafts_.mcp; }
  void setDraftMcpTools(const QStringList& tools);
  QStringList draftCliTools() const { return drafts_.cli; }
  void setDraftCliTools(const QStringList& tools);
  bool savingTools() const { return savingTools_; }
  bool canSaveTools() const;
  QString templateName() const { return templateName_; }
  void setTemplateName(const QString& name);
  QString templateTagline() const { return templateTagline_; }
  void setTemplateTagline(const QString& tagline);
  bool savingTemplate() const { return savingTemplate_; }
  bool canSaveTemplate() const;
  int templateMcpCount() const;
  int templateCliCount() const;
  QString templateGrant() const;
  QString savedTemplateName() const { return savedTemplateName_; }

  bool doctorLoading() const;
  QString doctorError() const;
  bool hasDoctorReport() const { return doctorReport() != nullptr; }
  QString doctorVerdict() const;
  BoxDoctorFigures doctorFigures() const;
  QVariantList doctorChecks() const;
  QStringList doctorWarnings() const;

  // Lists the boxes and templates as the hub opens.
  Q_INVOKABLE void load();
  // The boxes and templates again, and the inspected box's doctor when shown.
  Q_INVOKABLE void refresh();
  // The wizard on the My Boxes tab, closing the other forms; a template id
  // preselects that template ("" for none).
  Q_INVOKABLE void openCreator(const QString& templateId);
  Q_INVOKABLE void closeCreator();
  // A box made: the wizard closes on the My Boxes tab.
  Q_INVOKABLE void creatorFinished();
  // Closes the fork and rename forms.
  Q_INVOKABLE void closeForms();
  Q_INVOKABLE void toggleFork(const QString& boxId);
  Q_INVOKABLE void toggleRename(const QString& boxId);
  Q_INVOKABLE void submitFork();
  Q_INVOKABLE void submitRename();
  // Opens the box's inspector on `mode`, or closes it when it shows that
  // mode already; the doctor checks the box as it opens.
  Q_INVOKABLE void toggleInspector(const QString& boxId, const QString& mode);
  // Another tab of the open inspector; the doctor checks a box it has no report of.
  Q_INVOKABLE void chooseInspectorMode(const QString& mode);
  Q_INVOKABLE void closeInspector();
  // The template saved from the inspector, shown in the gallery.
  Q_INVOKABLE void showSavedTemplate();
  Q_INVOKABLE void runDoctor();

  Q_INVOKABLE void saveToolProfile();
  Q_INVOKABLE void resetToolsToTemplate();
  Q_INVOKABLE void saveTemplate();

  Q_INVOKABLE void requestDeleteBox(const QString& boxId);
  // Deletes the asked box unless an action runs: it then stays asked.
  Q_INVOKABLE void confirmDeleteBox();
  Q_INVOKABLE void dismissDeleteBox();
  Q_INVOKABLE void requestDeleteTemplate(const QString& templateId, const QString& name);
  Q_INVOKABLE void confirmDeleteTemplate();
  Q_INVOKABLE void dismissDeleteTemplate();

 signals:
  void boxesChanged();
  void driveChanged();
  void changed();
  void doctorChanged();

 private:
  // Sets one of the session's fields, and tells the screens when that changed it.
  template <typename Value>
  void change(Value& member, const Value& value);

  struct Named {
    QString id;
    QString name;
  };

  const records::BoxEntry* listedBox(const QString& boxId) const;
  const records::BoxEntry* panelBox() const { return listedBox(panelBoxId_); }
  const records::BoxTemplate* templateOf(const records::BoxEntry& box) const;
  const records::BoxDoctorReport* doctorReport() const;
  bool idle() const;
  // Opens the inspector on another box: its drafts and template fields afresh.
  void inspect(const QString& boxId);
  void loadDrafts();
  // The box list changed: drafts follow a change of the inspected box.
  void boxesListed();
  void showNotice(const QString& text, bool error) const;
  // After a tool-profile change: the boxes, the overview and the doctor again.
  void reloadAfterToolsChange(const QString& boxId);

  QPointer<BoxesModel> boxes_;
  QPointer<DriveModel> drive_;
  QMetaObject::Connection listedConnection_;
  BoxesHubStore store_{this};

  QString selectedTab_ = QStringLiteral("boxes");
  bool showCreator_ = false;
  QString creatorInitialTemplateId_;
  QString inspectedBoxId_;
  QString inspectorMode_ = QStringLiteral("doctor");
  QString forkingBoxId_;
  QString forkName_;
  QString forkDescription_;
  QString renamingBoxId_;
  QString renameText_;
  std::optional<Named> pendingDeleteBox_;
  std::optional<Named> pendingDeleteTemplate_;

  // The box the inspector shows: the inspected one, or the one it showed
  // last while it folds away.
  QString panelBoxId_;
  // That box as its drafts were loaded from.
  std::optional<records::BoxEntry> draftedBox_;
  BoxToolDrafts drafts_;
  bool savingTools_ = false;
  QString templateName_;
  QString templateTagline_;
  bool savingTemplate_ = false;
  QString savedTemplateName_;
};

}  // namespace olto_app
