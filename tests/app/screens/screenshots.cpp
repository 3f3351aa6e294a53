// Draws the drive screen into PNG files, for people to look at.
//   app_screenshots <output directory>         every state, from a stand-in model
//   app_screenshots --settings <output directory>  the settings window and the
//     sign-in sheet in several states, from stand-in models
//   app_screenshots --activity <output directory>  the activity feed: cards,
//     a revert waiting for confirmation, busy, empty; from stand-in models
//   app_screenshots --real <output directory>  the real DriveModel running the
//     olto-drive built in this tree in a private HOME: the first-run card, then
//     "Create Encrypted Drive" clicked, then the drive it made, then the
//     settings window with a recovery key generated; exits non-zero when
//     that does not happen.
//   app_screenshots --real-sheets <output directory>  the agents hub and the
//     recall sheet on the real models in a private HOME with two agents'
//     folders and memory written through olto-drive; exits non-zero when
//     the hub or the search does not do what it should.
//   With --real, the header menu and the tray menu are saved beside the
//   window at the first run and on the ready drive.
//   app_screenshots --boxes <output directory> the boxes screens (new-box
//     wizard, templates gallery) in each state, from stand-in data
//   app_screenshots --hub <output directory> the Encrypted Boxes hub: both tabs
//     empty and full, a card's inspector on each section, from stand-in data
//   app_screenshots --focus <output directory> the keyboard focus on each
//     control of the drive window and on a question's buttons, from stand-ins
// Brand follows OLTODRIVE_COLOR_SCHEME, so the light and dark sets are two runs.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/qqml.h>
#include <memory>

#include "model/app_actions.hpp"
#include "model/app_models.hpp"
#include "model/drive/drive_model.hpp"
#include "model/session/command_session.hpp"
#include "model/session/sheet_router.hpp"
#include "platform/tray_icon.hpp"
#include "qml/app_model_types.hpp"
#include "support/inert_app_models.hpp"
#include "support/stand_in_models.hpp"
#include "support/stand_in_types.hpp"

Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

namespace {

// The app's two menus as pictures: the header menu the screen has open, and
// the tray menu as it stands for the model's state.
class MenuShots : public QObject {
  Q_OBJECT

 public:
  MenuShots(olto_app::DriveModel& model, olto_app::AppActions& actions) : model_(model), actions_(actions) {}

  Q_INVOKABLE bool saveOpenMenu(const QString& file) {
    QWidget* menu = QApplication::activePopupWidget();
    if (menu == nullptr) {
      return false;
    }
    const bool saved = menu->grab().save(file);
    menu->close();
    return saved;
  }

  Q_INVOKABLE bool saveTrayMenu(const QString& file) {
    olto_app::platform::TrayIcon tray(model_, actions_);
    tray.menu().adjustSize();
    return tray.menu().grab().save(file);
  }

 private:
  olto_app::DriveModel& model_;
  olto_app::AppActions& actions_;
};

// Unmounts the drive and stops the workspace's daemon, so nothing of the run stays behind.
void tidyUp(const QString& home) {
  const QString program = olto_app::bridge::locateProgram();
  const QString workspace = home + QStringLiteral("/.quenlatch/workspace");
  for (const QStringList& arguments :
       {QStringList{QStringLiteral("--workspace"), workspace, QStringLiteral("unmount"),
                    QStringLiteral("--destination"), home + QStringLiteral("/OltoDrive")},
        QStringList{QStringLiteral("--workspace"), workspace, QStringLiteral("shutdown")}}) {
    QProcess process;
    process.start(program, arguments);
    process.closeWriteChannel();
    process.waitForFinished(60000);
  }
}

QByteArray runProgram(const QString& home, const QStringList& arguments, const QByteArray& input = {}) {
  QProcess process;
  process.start(olto_app::bridge::locateProgram(),
                QStringList{QStringLiteral("--workspace"), home + QStringLiteral("/.quenlatch/workspace")} + arguments);
  process.write(input);
  process.closeWriteChannel();
  process.waitForFinished(60000);
  return process.readAllStandardError();
}

// Two agents' configuration folders and memory written as the owner.
bool seedAgentsAndMemory(const QString& home) {
  for (const QString& folder : {QStringLiteral(".claude"), QStringLiteral(".cursor")}) {
    QDir().mkpath(home + u'/' + folder);
  }
  runProgram(home, {QStringLiteral("init")});
  runProgram(home, {QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("--passphrase-stdin")},
             "a local owner credential\n");
  runProgram(home, {QStringLiteral("mkdir"), QStringLiteral("memory"), QStringLiteral("--actor"),
                    QStringLiteral("local-owner")});
  const QList<QPair<QString, QByteArray>> documents = {
      {QStringLiteral("memory/journal.md"),
       "# Journal decision\nWe chose the SQLite **write-ahead log** for the journal: readers never block the "
       "writer, and a crash loses at most the last transaction.\n\n- checkpoint every 1000 pages\n"},
      {QStringLiteral("memory/handoff.md"),
       "# Handoff\nThe journal replay is done; next is the write-ahead log size limit.\n"},
      {QStringLiteral("notes/todo.txt"), "todo: measure the journal fsync cost on the write-ahead path\n"},
  };
  runProgram(home, {QStringLiteral("mkdir"), QStringLiteral("notes"), QStringLiteral("--actor"),
                    QStringLiteral("local-owner")});
  for (const auto& [path, text] : documents) {
    QFile file(home + QStringLiteral("/document"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    file.close();
    const QByteArray error = runProgram(home, {QStringLiteral("write"), path, QStringLiteral("--file"), file.fileName(),
                                               QStringLiteral("--actor"), QStringLiteral("local-owner")});
    if (!error.isEmpty()) {
      qCritical() << "writing" << path << error;
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  // The private HOME must be in place before anything reads it.
  const bool sheets = argc == 3 && QByteArray(argv[1]) == "--real-sheets";
  const bool real = argc == 3 && (QByteArray(argv[1]) == "--real" || sheets);
  const bool settings = argc == 3 && QByteArray(argv[1]) == "--settings";
  const bool activity = argc == 3 && QByteArray(argv[1]) == "--activity";
  const bool focus = argc == 3 && QByteArray(argv[1]) == "--focus";
  std::unique_ptr<QTemporaryDir> home;
  if (real) {
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/.config")).toUtf8());
    qputenv("OLTO_DRIVE_AUTH_FILE", "1");
    qunsetenv("QUENLATCH_WORKSPACE");
    qunsetenv("QUENLATCH_MOUNT_PATH");
  }
  if (sheets) {
    // Agents count as detected by their folders alone, not by programs found on the way.
    qputenv("PATH", "/usr/bin:/bin");
  }
  const bool boxes = argc == 3 && QByteArray(argv[1]) == "--boxes";
  const bool hub = argc == 3 && QByteArray(argv[1]) == "--hub";
  QApplication application(argc, argv);
  if (argc != (real || boxes || settings || hub || activity || focus ? 3 : 2)) {
    qCritical("usage: app_screenshots [--real | --real-sheets | --boxes | --settings | --hub | --activity | --focus] "
              "<output directory>");
    return 2;
  }
  const QString output = QDir(QString::fromLocal8Bit(argv[argc - 1])).absolutePath();
  QDir().mkpath(output);

  std::unique_ptr<olto_app::CommandSession> session;
  std::unique_ptr<olto_app::SheetRouter> router;
  std::unique_ptr<olto_app::DriveModel> model;
  std::unique_ptr<olto_app::AppModels> models;
  std::unique_ptr<olto_app::testing::InertAppModels> inertModels;
  std::unique_ptr<olto_app::testing::StandInModels> standIns;
  std::unique_ptr<MenuShots> menuShots;
  if (sheets && !seedAgentsAndMemory(home->path())) {
    return 1;
  }
  if (real) {
    olto_app::DriveModelOptions options;
    options.home = home->path();
    session = std::make_unique<olto_app::CommandSession>();
    router = std::make_unique<olto_app::SheetRouter>();
    model = std::make_unique<olto_app::DriveModel>(*session, std::move(options));
    // No release check, sign-in or file panel runs here.
    models = std::make_unique<olto_app::AppModels>(*session, *router, *model, olto_app::AppModelServices{});
    olto_app::provideToQml(*models);
    menuShots = std::make_unique<MenuShots>(*model, models->actions);
    qmlRegisterSingletonInstance("OltoDriveScreens", 1, 0, "MenuShots", menuShots.get());
  } else {
    // The screens are drawn from stand-ins, and the real session and router.
    inertModels = std::make_unique<olto_app::testing::InertAppModels>();
    qmlRegisterSingletonInstance("OltoDriveTest", 1, 0, "SessionKnobs", &inertModels->knobs());
    standIns = std::make_unique<olto_app::testing::StandInModels>(inertModels->models());
    qmlRegisterSingletonInstance("OltoDriveTest", 1, 0, "StandIns", standIns.get());
  }
  olto_app::testing::registerStandInTypes();
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.setInitialProperties({{QStringLiteral("outputDirectory"), output}});
  engine.load(QUrl::fromLocalFile(QStringLiteral(OLTO_SCREENS_DIR) +
                                  (sheets     ? QStringLiteral("/RealSheetShooter.qml")
                                   : real     ? QStringLiteral("/RealShooter.qml")
                                   : boxes    ? QStringLiteral("/BoxesShooter.qml")
                                   : settings ? QStringLiteral("/SettingsShooter.qml")
                                   : hub      ? QStringLiteral("/HubShooter.qml")
                                   : activity ? QStringLiteral("/ActivityShooter.qml")
                                   : focus    ? QStringLiteral("/FocusShooter.qml")
                                              : QStringLiteral("/Shooter.qml"))));
  if (engine.rootObjects().isEmpty()) return 1;
  if (model) model->start();
  const int status = QApplication::exec();
  if (home) tidyUp(home->path());
  return status;
}

#include "screenshots.moc"
