#pragma once

#include <chrono>

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include "model/app_models.hpp"
#include "model/session/command_session.hpp"
#include "model/session/sheet_router.hpp"
#include "qml/app_model_types.hpp"
#include "support/stand_in_drive.hpp"

namespace olto_app::testing {

// What the screens' tests set of the app's real command session and sheet
// router: the busy text of an action that runs, and a clean slate.
class SessionKnobs : public QObject {
  Q_OBJECT

 public:
  SessionKnobs(AppModels& models, bool& mainWindowShown)
      : models_(models), session_(models.session), sheets_(models.sheets), mainWindowShown_(mainWindowShown) {}

  // Empty: no action runs.
  Q_INVOKABLE void setBusy(const QString& busy) { session_.setBusy(busy); }
  // No action running, no notice, no sheet shown or waiting for the window.
  Q_INVOKABLE void reset() {
    session_.setBusy({});
    session_.dismissNotice();
    // A request made while the window shows takes the waiting sheet away.
    mainWindowShown_ = true;
    sheets_.requestSheet({});
    mainWindowShown_ = false;
    sheets_.setScreens(models_.sheetScreens());
  }
  // Shows each kind of sheet as given: {kind: {source, properties, ahead}}.
  Q_INVOKABLE void setSheetScreens(const QVariantMap& screens) {
    SheetScreens table;
    for (const auto& [kind, value] : screens.asKeyValueRange()) {
      const QVariantMap screen = value.toMap();
      table[kind] = {screen.value(QStringLiteral("source")).toUrl(),
                     screen.value(QStringLiteral("properties")).toMap(),
                     screen.value(QStringLiteral("ahead")).toBool()};
    }
    sheets_.setScreens(std::move(table));
  }
  // A clean slate, then what a scene gives: {notice, error, busy}, each optional.
  Q_INVOKABLE void stage(const QVariantMap& state) {
    reset();
    const QString notice = state.value(QStringLiteral("notice")).toString();
    if (!notice.isEmpty()) {
      session_.show(notice, state.value(QStringLiteral("error")).toBool());
    }
    session_.setBusy(state.value(QStringLiteral("busy")).toString());
  }

 private:
  AppModels& models_;
  CommandSession& session_;
  SheetRouter& sheets_;
  bool& mainWindowShown_;
};

// The app's models around a drive that never starts, given to QML: the
// screens read the real session and router, and their own defaults resolve
// to the real types while the screens under test get stand-ins passed in,
// the stand-in drives running in the same session.
class InertAppModels {
 public:
  InertAppModels()
      : session_(sessionOptions()),
        sheets_([this] { return mainWindowShown_; }),
        drive_(session_, options(home_)),
        models_(session_, sheets_, drive_, {}),
        knobs_(models_, mainWindowShown_) {
    provideToQml(models_);
    standInSession() = &session_;
    standInSheets() = &sheets_;
    standInDriveModel() = &drive_;
  }

  AppModels& models() { return models_; }
  SessionKnobs& knobs() { return knobs_; }

 private:
  static CommandSessionOptions sessionOptions() {
    CommandSessionOptions options;
    options.locateProgram = [] { return QString(); };
    // A notice stays until a test takes it away.
    options.informationNotice = std::chrono::hours(24);
    options.errorNotice = std::chrono::hours(24);
    return options;
  }

  static DriveModelOptions options(const QTemporaryDir& home) {
    DriveModelOptions options;
    options.settingsFile = home.filePath(QStringLiteral("settings.ini"));
    options.environment = QProcessEnvironment();
    options.home = home.path();
    return options;
  }

  QTemporaryDir home_;
  bool mainWindowShown_ = false;
  CommandSession session_;
  SheetRouter sheets_;
  DriveModel drive_;
  AppModels models_;
  SessionKnobs knobs_;
};

}  // namespace olto_app::testing
