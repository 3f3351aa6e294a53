#pragma once

#include <expected>
#include <functional>
#include <optional>

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "model/drive/drive_model.hpp"
#include "model/session/command_session.hpp"
#include "records/box_arguments.hpp"
#include "records/box_doctor.hpp"
#include "records/box_templates.hpp"

namespace olto_app {

// The per-user box registry as the app sees it and changes it: loads the box
// list into DriveModel, switches, creates, forks, renames, deletes and mounts
// boxes as busy actions, and runs the template, tool-profile and doctor
// commands for the boxes screens. Box commands carry no workspace: the
// registry belongs to the user. The commands are virtual: the screens'
// tests answer them with a subclass.
class BoxesModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool boxesLoading READ boxesLoading NOTIFY boxesLoadingChanged FINAL)
  // Why the last load failed while no box was listed; cleared when a load starts.
  Q_PROPERTY(QString boxesUnavailableMessage READ boxesUnavailableMessage NOTIFY boxesUnavailableMessageChanged FINAL)

 public:
  template <class T>
  using Reply = std::function<void(std::expected<T, QString>)>;

  // `environment` gives the user's shell ($SHELL) for the copied exec command.
  BoxesModel(CommandSession& session, DriveModel& drive,
             QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(), QObject* parent = nullptr);

  ~BoxesModel() override = default;

  CommandSession& session() const { return session_; }
  bool boxesLoading() const { return boxesLoading_; }
  QString boxesUnavailableMessage() const { return boxesUnavailableMessage_; }

  Q_INVOKABLE virtual void loadBoxes();
  // The actions take a listed box by its id; an id not listed does nothing.
  Q_INVOKABLE virtual void switchBox(const QString& boxId);
  Q_INVOKABLE virtual void toggleMount(const QString& boxId);
  Q_INVOKABLE virtual void forkBox(const QString& sourceId, const QString& newName, const QString& description);
  Q_INVOKABLE virtual void renameBox(const QString& boxId, const QString& newName);
  Q_INVOKABLE virtual void deleteBox(const QString& boxId);
  // `onComplete` gets whether the box exists now: also true when the program
  // made it and then failed to bind an agent, so a retry makes no second box.
  // Not called for a request refused (blank name, busy).
  virtual void createBox(const records::CreateBoxRequest& request, std::function<void(bool)> onComplete);

  // The templates and catalogue size the box cards read their fallbacks from.
  void showTemplates(const std::vector<records::BoxTemplate>& templates, int catalogueTotal);

  // The shell command that opens the user's shell inside a box, the id quoted.
  Q_INVOKABLE QString execCommand(const QString& boxId) const;
  // A box folder opens only when it is a directory, in the file manager.
  Q_INVOKABLE virtual bool canOpenFolder(const QString& path) const;
  Q_INVOKABLE virtual void openFolder(const QString& path) const;

  // Reads and tool-profile changes: no busy text, no notice, no reload. Each
  // reply is dropped once `context` is gone. Errors are friendly texts.
  virtual void fetchBoxTemplates(QObject* context, Reply<records::BoxTemplatesData> reply);
  virtual void runBoxDoctor(const QString& boxId, QObject* context, Reply<records::BoxDoctorReport> reply);
  virtual void updateBoxTools(const QString& boxId, const QStringList& mcpTools, const QStringList& cliTools,
                      records::AgentGrantProfile grantProfile, QObject* context,
                      Reply<std::optional<records::BoxEntry>> reply);
  virtual void resetBoxToolsToTemplate(const QString& boxId, QObject* context, Reply<std::optional<records::BoxEntry>> reply);
  virtual void saveBoxAsTemplate(const QString& boxId, const QString& name, const QString& tagline, QObject* context,
                         Reply<std::optional<records::BoxTemplate>> reply);
  virtual void deleteCustomTemplate(const QString& templateId, QObject* context, Reply<void> reply);

 signals:
  void boxesLoadingChanged();
  void boxesUnavailableMessageChanged();

 protected:
  void setBoxesLoading(bool loading);
  void setBoxesUnavailableMessage(const QString& message);

 private:
  enum class ReloadForm { create, forkOrDelete };

  const records::BoxEntry* listedBox(const QString& boxId) const;
  // Lists the boxes again after a create, fork or delete and, where asked,
  // points the app at the active one; a failed listing changes nothing.
  void reloadAfterChange(ReloadForm form, bool applyActive, std::function<void()> then);
  // A busy action running one command; `finish` ends it.
  bool startAction(const QString& busyText, const records::Arguments& arguments,
                   std::function<void(const bridge::CommandOutcome&)> finish);
  void endActionAndReload(bool loadList);
  // The end of a fork or a delete: the list reloaded and the app pointed at
  // the active box, then `notice`; a failure's error alone.
  std::function<void(const bridge::CommandOutcome&)> reloadingFinish(const QString& notice);

  CommandSession& session_;
  DriveModel& drive_;
  QProcessEnvironment environment_;
  bool boxesLoading_ = false;
  QString boxesUnavailableMessage_;
};

}  // namespace olto_app
