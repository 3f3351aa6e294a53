// The boxes hub's session against the real olto-drive built in this tree, in
// a private HOME per test: a saved tool profile reloads the boxes and the
// overview and checks the box again, a failed one keeps the drafts and says
// why, and a confirmed delete waits for a running action, then deletes.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "model/boxes/boxes_hub_session.hpp"
#include "model/boxes/boxes_model.hpp"
#include "model/drive/drive_model.hpp"
#include "support/private_home.hpp"

namespace olto_app {

class BoxesHubSessionProgramTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> root_;
  QString home_;

  // The program as the test's own hand: its JSON reply's "data".
  static QJsonObject cli(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(OLTO_DRIVE_BINARY), arguments);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object().value(QStringLiteral("data")).toObject();
  }
  static QJsonObject listedBox(const QString& id) {
    for (const auto& box : cli({QStringLiteral("boxes"), QStringLiteral("list")})[u"boxes"].toArray()) {
      if (box[u"id"].toString() == id) {
        return box.toObject();
      }
    }
    return {};
  }

  // An open hub over a box "Tools" made from the blank template, its
  // inspector open on the tool profile with the templates loaded.
  struct Hub {
    explicit Hub(testing::DriveSetup setup) : app(std::move(setup)) {
      session.setBoxes(&boxes);
      session.setDrive(&app.drive);
    }
    testing::DriveUnderTest app;
    BoxesModel boxes{app.session, app.drive};
    BoxesHubSession session;
    QString boxId;
  };
  std::unique_ptr<Hub> openHub() {
    auto hub = std::make_unique<Hub>(testing::realDriveOptions(*root_, home_));
    cli({QStringLiteral("boxes"), QStringLiteral("create"), QStringLiteral("--template=blank"), QStringLiteral("--"),
         QStringLiteral("Tools")});
    hub->session.load();
    if (!QTest::qWaitFor([&] { return !hub->boxes.boxesLoading() && !hub->session.store()->templatesLoading(); },
                         120000)) {
      return nullptr;
    }
    for (const records::BoxEntry& box : hub->app.drive.boxRecords()) {
      if (box.name == "Tools") {
        hub->boxId = QString::fromStdString(box.id);
      }
    }
    if (hub->boxId.isEmpty()) {
      return nullptr;
    }
    hub->session.toggleInspector(hub->boxId, QStringLiteral("tools"));
    return hub;
  }

 private slots:
  void init() {
    root_ = std::make_unique<QTemporaryDir>();
    home_ = testing::enterPrivateHome(*root_);
    QVERIFY(!home_.isEmpty());
  }
  void cleanup() { testing::stopDaemonsIn(home_); }

  void aToolProfileSave_data() {
    QTest::addColumn<bool>("boxGone");
    QTest::newRow("saved: reloaded and checked again") << false;
    QTest::newRow("the box gone: the drafts stay, the error shows") << true;
  }
  void aToolProfileSave() {
    QFETCH(bool, boxGone);
    const std::unique_ptr<Hub> hub = openHub();
    QVERIFY(hub);
    BoxesHubSession& session = hub->session;
    QCOMPARE(session.inspectedBoxId(), hub->boxId);
    const QStringList chosen{QStringLiteral("memory_recall"), QStringLiteral("workspace_read")};
    session.setDraftMcpTools(chosen);
    session.setDraftCliTools({QStringLiteral("git")});
    session.setDraftGrant(QStringLiteral("memory"));
    QVERIFY(session.canSaveTools());
    if (boxGone) {
      cli({QStringLiteral("boxes"), QStringLiteral("delete"), QStringLiteral("--"), hub->boxId});
    }

    session.saveToolProfile();
    QVERIFY(session.savingTools());
    QVERIFY(!session.canSaveTools());
    QTRY_VERIFY_WITH_TIMEOUT(!session.savingTools(), 120000);
    QCOMPARE(hub->app.session.noticeIsError(), boxGone);
    if (boxGone) {
      QVERIFY(!hub->app.session.notice().isEmpty());
      QCOMPARE(session.draftMcpTools(), chosen);
      QCOMPARE(session.draftCliTools(), QStringList{QStringLiteral("git")});
      QVERIFY(!session.doctorLoading());
      QVERIFY(!session.hasDoctorReport());
      return;
    }
    QCOMPARE(hub->app.session.notice(),
             QStringLiteral("Updated tool profile for Tools (2 MCP · 1 CLI · memory)"));
    QCOMPARE(listedBox(hub->boxId)[u"grant_profile"].toString(), QStringLiteral("memory"));
    // The chain: the boxes listed again with the saved tools, then the doctor's report of them.
    QVERIFY(session.doctorLoading() || session.hasDoctorReport());
    QTRY_VERIFY_WITH_TIMEOUT(session.hasDoctorReport() && !hub->boxes.boxesLoading(), 120000);
    QCOMPARE(session.doctorFigures().enabled, 2);
    QCOMPARE(session.doctorChecks().size(), 1);
    const records::BoxEntry* listed = hub->app.drive.boxes()->box(hub->boxId);
    QVERIFY(listed);
    QCOMPARE(listed->cli_tools, std::optional(std::vector<std::string>{"git"}));
    // The drafts follow the box as listed: the catalogue's order.
    QCOMPARE(session.draftGrant(), QStringLiteral("memory"));
    QCOMPARE(session.draftCliTools(), QStringList{QStringLiteral("git")});
  }

  void aConfirmedDeleteWaitsForTheRunningActionThenDeletes() {
    const std::unique_ptr<Hub> hub = openHub();
    QVERIFY(hub);
    BoxesHubSession& session = hub->session;
    session.requestDeleteBox(hub->boxId);
    QVERIFY(session.deleteBoxPending());
    QCOMPARE(session.pendingDeleteBoxName(), QStringLiteral("Tools"));

    hub->app.session.setBusy(QStringLiteral("Syncing…"));
    session.confirmDeleteBox();
    QVERIFY(session.deleteBoxPending());
    QCOMPARE(session.inspectedBoxId(), hub->boxId);
    hub->app.session.setBusy({});

    session.confirmDeleteBox();
    QVERIFY(!session.deleteBoxPending());
    QVERIFY(session.inspectedBoxId().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(hub->app.session.idle(), 120000);
    QVERIFY(listedBox(hub->boxId).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(hub->app.drive.boxes()->box(hub->boxId) == nullptr, 120000);
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::BoxesHubSessionProgramTest)
#include "boxes_hub_session_program_test.moc"
