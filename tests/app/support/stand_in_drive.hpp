#pragma once

#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "model/drive/drive_model.hpp"
#include "model/session/command_session.hpp"
#include "model/session/sheet_router.hpp"
#include "support/recorded_calls.hpp"

namespace olto_app::testing {

// The command session the stand-in drives run in: the app's real one, which
// the screens under test read too. Set before QML makes the first one.
CommandSession*& standInSession();
// The app's sheet router and drive, which the stand-ins of the models made
// around them are given; they never act on them.
SheetRouter*& standInSheets();
DriveModel*& standInDriveModel();

// The real DriveModel fed with what a screen's test gives instead of the
// program's answers, its actions recorded instead of run. `state` takes a
// map and changes what it names: "overview" (as the program prints it,
// completed as stand_in_records.hpp says; null for none), "loaded",
// "locked", "setupUnfinished", "unlockByHand", "overviewStale", "online",
// "mountPath", "workspacePath", "activeBoxId", "agentsConnected",
// "awaitingFirstFrame" (true only as it is made), "boxRows", "boxTemplates"
// and "mcpCatalogueTotal"; any other name sets the property of that name,
// or warns that the model has none.
class StandInDrive : public DriveModel, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QVariantMap state READ state WRITE stage NOTIFY stateChanged)
  // The overview map given, for the other stand-ins that read it.
  Q_PROPERTY(QVariant overview READ overview NOTIFY stateChanged)

 public:
  explicit StandInDrive(QObject* parent = nullptr);

  QVariantMap state() const { return state_; }
  void stage(const QVariantMap& changes);
  QVariant overview() const { return state_.value(QStringLiteral("overview")); }

  // The calls of that action, each {name, argument}.
  Q_INVOKABLE QVariantList called(const QString& name) const { return calls_.named(name); }

  void refresh() override { record(QStringLiteral("refresh")); }
  void toggleMount() override { record(QStringLiteral("toggleMount")); }
  void reconnectDrive() override { record(QStringLiteral("reconnectDrive")); }
  void createDrive() override { record(QStringLiteral("createDrive")); }
  void testSpeed() override { record(QStringLiteral("testSpeed")); }
  void sync() override { record(QStringLiteral("sync")); }
  void syncFromService() override { record(QStringLiteral("syncFromService")); }
  void askForWorkspace() override { record(QStringLiteral("askForWorkspace")); }
  void chooseWorkspace(const QString& path) override { record(QStringLiteral("chooseWorkspace"), path); }
  void resetWorkspaceToDefault() override { record(QStringLiteral("resetWorkspaceToDefault")); }
  void openFolder() override { record(QStringLiteral("openFolder")); }
  void unlock() override { record(QStringLiteral("unlock")); }

  void classBegin() override { complete_ = false; }
  void componentComplete() override;

 signals:
  void stateChanged();

 private:
  // The model's own names, in the order they are applied.
  static const QStringList& order();
  void apply(const QString& name, const QVariant& value);
  // Sets the names that are not the model's own.
  void setOthers(const QVariantMap& changes);
  void listBoxes();
  void record(const QString& name, const QVariant& argument = {}) { calls_.add(name, argument); }

  QVariantMap state_;
  RecordedCalls calls_;
  bool complete_ = true;
};

}  // namespace olto_app::testing
