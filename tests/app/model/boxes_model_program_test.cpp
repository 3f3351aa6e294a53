// The boxes hub's model and store against the real olto-drive built in this
// tree, in a private HOME per test (the box registry with it): the list and
// the templates load, every box action changes the registry as `boxes list`,
// `boxes templates` and `boxes doctor` then tell, the app follows the active
// box, a create that fails after the box exists says so, and a reload
// changes the listed boxes row by row.

#include <algorithm>

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "model/boxes/boxes_hub_store.hpp"
#include "model/boxes/boxes_model.hpp"
#include "model/drive/drive_model.hpp"
#include "support/private_home.hpp"

namespace olto_app {

// Each test drives a BoxesModel through the app's own session, then asks the program separately
// through cli(). The app's records and the registry are thus checked against each other, not the
// app against itself. The helpers split the same way: listedBox() and listedTemplate() read the
// registry, while idOf() and field() read what the app holds.
class BoxesModelProgramTest : public QObject {
  Q_OBJECT

 private:
  // Replaced for every test, which deletes the previous directory with it. The home and the app's
  // settings.ini both live under this root.
  std::unique_ptr<QTemporaryDir> root_;
  QString home_;
  // Stays empty unless the test calls recordNotices(), so check notices_.last() only after that
  // call and after an action that shows a notice.
  QStringList notices_;

  static QString program() { return QStringLiteral(OLTO_DRIVE_BINARY); }

  // The program as the test's own hand: its JSON reply's "data".
  static QJsonObject cli(const QStringList& arguments) {
    // Blocks for up to two minutes without running the test's event loop, so the app under test
    // makes no progress meanwhile. A reply that is not JSON comes back as an empty object.
    QProcess process;
    process.start(program(), arguments);
    // Gives the program end of input at once, so a command that reads its standard input does not
    // wait for more.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    const QJsonObject reply = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    return reply.value(QStringLiteral("data")).toObject();
  }
  static QJsonArray listedBoxes() { return cli({QStringLiteral("boxes"), QStringLiteral("list")})[u"boxes"].toArray(); }
  static QJsonObject listedBox(const QString& name) {
    // Takes the first box of that name. When there is none the result is an empty object, which is
    // how the tests check that a box is gone.
    for (const auto& box : listedBoxes()) {
      if (box[u"name"].toString() == name) {
        return box.toObject();
      }
    }
    return {};
  }
  static QJsonObject listedTemplate(const QString& name) {
    for (const auto& entry : cli({QStringLiteral("boxes"), QStringLiteral("templates")})[u"templates"].toArray()) {
      if (entry[u"name"].toString() == name) {
        return entry.toObject();
      }
    }
    return {};
  }

  testing::DriveSetup options() { return olto_app::testing::realDriveOptions(*root_, home_); }

  void recordNotices(testing::DriveUnderTest& app) {
    // Blank notices are skipped, so last() is the last text shown even after the notice has been
    // cleared. The connection ends with the session that sends the signal, so the captured app is
    // not used after its test returns.
    connect(&app.session, &CommandSession::noticeChanged, this, [this, &app] {
      if (!app.session.notice().isEmpty()) {
        notices_.append(app.session.notice());
      }
    });
  }

  static bool waitIdle(const testing::DriveUnderTest& app) {
    // qWaitFor() keeps the event loop running, which lets the replies of the running command
    // arrive. It returns false when the time is up, hence the QVERIFY around each call.
    return QTest::qWaitFor([&] { return app.session.idle(); }, 120000);
  }
  static bool waitLoaded(BoxesModel& boxes) {
    boxes.loadBoxes();
    // True means that loading has ended, not that it succeeded; the tests go on to check the
    // records themselves.
    return QTest::qWaitFor([&] { return !boxes.boxesLoading(); }, 120000);
  }
  static QString idOf(const testing::DriveUnderTest& app, const std::string& name) {
    // Searches the records the app has loaded, not the registry, so a box made through cli() is
    // found only after a reload.
    for (const auto& box : app.drive.boxRecords()) {
      if (box.name == name) {
        return QString::fromStdString(box.id);
      }
    }
    return {};
  }
  // A role of a row of the box list, as a card reads it.
  static QString field(const BoxList& list, int at, const char* role) {
    // Looks the role number up by its name. QHash::key() gives 0 for a name it does not hold,
    // which is Qt::DisplayRole, so a misspelt role reads the wrong data without an error.
    return list.index(at).data(list.roleNames().key(role)).toString();
  }
  static int row(const BoxList& list, const QString& id) {
    for (int i = 0; i < list.rowCount(); ++i) {
      if (field(list, i, "boxId") == id) {
        return i;
      }
    }
    return -1;
  }

 private slots:
  void init() {
    // The directory has to exist before the home is made inside it, and both before options() is
    // called.
    root_ = std::make_unique<QTemporaryDir>();
    home_ = testing::enterPrivateHome(*root_);
    QVERIFY(!home_.isEmpty());
    notices_.clear();
  }
  // Qt Test calls this after each test, failed ones too, so the daemons are stopped before init()
  // removes their directory.
  void cleanup() { testing::stopDaemonsIn(home_); }

  void theHubListsBoxesAndTemplatesAndTheActiveBoxRepointsTheApp() {
    testing::DriveUnderTest app(options());
    // Holds on to the app's session and drive, so it is declared after the app and destroyed
    // before it. The other tests keep this order.
    BoxesModel boxes(app.session, app.drive);
    recordNotices(app);
    QVERIFY(waitLoaded(boxes));
    QCOMPARE(app.drive.boxRecords().size(), 1u);
    QCOMPARE(app.drive.activeBoxId(), QStringLiteral("default"));
    QCOMPARE(app.drive.activeBoxDisplayName(), QStringLiteral("Personal Drive"));

    BoxesHubStore store;
    store.setModel(&boxes);
    store.loadTemplates();
    // The flag is set inside loadTemplates() itself. Checked before the event loop runs, it shows
    // that the wait below is for a load that has begun.
    QVERIFY(store.templatesLoading());
    QTRY_VERIFY_WITH_TIMEOUT(!store.templatesLoading(), 120000);
    QVERIFY2(store.templatesError().isEmpty(), qPrintable(store.templatesError()));
    QVERIFY(!store.templateRecords().empty());
    QCOMPARE(store.totalMcpToolCount(), static_cast<int>(store.toolRecords().size()));
    // The gallery shows them all, then those of the first template's category.
    TemplateGallery& gallery = *store.gallery();
    // Before a category is chosen the gallery has a row for each template; kAllTemplates is the
    // first entry in its category list.
    QCOMPARE(gallery.rowCount(), static_cast<int>(store.templateRecords().size()));
    QCOMPARE(gallery.categories().front().value<TemplateCategory>().key, kAllTemplates);
    const std::string firstKey = store.templateRecords().front().categoryKey();
    gallery.setSelectedCategory(QString::fromStdString(firstKey));
    QCOMPARE(gallery.rowCount(), static_cast<int>(std::ranges::count(store.templateRecords(), firstKey,
                                                                      &records::BoxTemplate::categoryKey)));

    // A hostile name and description reach the registry as text.
    bool created = false;
    records::CreateBoxRequest request;
    // The spaces are trimmed and the dash kept, so the box is called "-x". A name or description
    // that starts with a dash could otherwise be taken for an option.
    request.name = "  -x ";
    request.description = "-- notes";
    request.templateId = store.templateRecords().front().id;
    // Replaces the template's own tools, so the registry must list exactly two.
    request.mcpToolsOverride = std::vector<std::string>{"workspace_status", "workspace_read"};
    request.activate = true;
    boxes.createBox(request, [&](bool ok) { created = ok; });
    // Read straight after the call, before any reply can arrive: the busy text is set at once and
    // already has the trimmed name.
    QCOMPARE(app.session.busy(), QStringLiteral("Creating -x…"));
    QVERIFY(waitIdle(app));
    QVERIFY2(created, qPrintable(notices_.join(u'|')));
    QCOMPARE(notices_.last(), QStringLiteral("Created zero-bloat box \"-x\""));
    const QJsonObject made = listedBox(QStringLiteral("-x"));
    QCOMPARE(made[u"description"].toString(), QStringLiteral("-- notes"));
    QCOMPARE(made[u"mcp_tools"].toArray().size(), 2);
    QVERIFY(made[u"active"].toBool());
    // The whole app follows the active box: the overview asks its workspace.
    QCOMPARE(app.drive.workspacePath(), made[u"workspace_path"].toString());
    QCOMPARE(app.drive.mountPath(), made[u"mount_path"].toString());
    QCOMPARE(app.drive.activeBoxId(), made[u"id"].toString());
    // Opens the settings file separately, so this checks that the new workspace path was written
    // out and not just kept in memory.
    QSettings settings(root_->filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("workspacePath")).toString(), app.drive.workspacePath());
    // The overview the action's refresh loads is the new box's workspace.
    QTRY_VERIFY_WITH_TIMEOUT(app.drive.overviewRecord() && app.drive.overviewRecord()->workspace, 120000);
    // Both sides are made canonical because a temporary directory can be reached through a
    // symbolic link, and then the same folder has two spellings.
    QCOMPARE(QDir(QString::fromStdString(app.drive.overviewRecord()->workspace->root)).canonicalPath(),
             QDir(made[u"workspace_path"].toString()).canonicalPath());

    // Switching back re-points the app at the default box.
    boxes.switchBox(QStringLiteral("default"));
    QVERIFY(waitIdle(app));
    QCOMPARE(notices_.last(), QStringLiteral("Switched active box to Personal Drive"));
    QCOMPARE(app.drive.workspacePath(), home_ + QStringLiteral("/.quenlatch/workspace"));
    QVERIFY(listedBox(QStringLiteral("Personal Drive"))[u"active"].toBool());
  }

  void forkRenameAndDeleteChangeTheRegistry() {
    testing::DriveUnderTest app(options());
    BoxesModel boxes(app.session, app.drive);
    recordNotices(app);
    QVERIFY(waitLoaded(boxes));
    records::CreateBoxRequest request;
    request.name = "Source";
    // The callback may be empty; this test follows the action through the session instead.
    boxes.createBox(request, {});
    QVERIFY(waitIdle(app));
    const QString sourceId = idOf(app, "Source");

    // The name is trimmed to "Fork" in the notice and in the registry. The description is nothing
    // but blanks.
    boxes.forkBox(sourceId, QStringLiteral(" Fork "), QStringLiteral("   "));
    QCOMPARE(app.session.busy(), QStringLiteral("Forking Source…"));
    QVERIFY(waitIdle(app));
    QCOMPARE(notices_.last(), QStringLiteral("Forked \"Source\" → \"Fork\""));
    const QJsonObject fork = listedBox(QStringLiteral("Fork"));
    // The fork becomes the active box without being asked to, so the app's workspace must move
    // with it.
    QVERIFY(fork[u"active"].toBool());
    QCOMPARE(app.drive.workspacePath(), fork[u"workspace_path"].toString());
    const QString forkId = fork[u"id"].toString();

    // A blank name is refused without a command or a notice.
    const qsizetype shown = notices_.size();
    // Busy is set as soon as an action starts, so an empty text right after the call shows that
    // none did. The notice count before and after must match.
    boxes.renameBox(forkId, QStringLiteral("  "));
    QVERIFY(app.session.busy().isEmpty());
    QCOMPARE(notices_.size(), shown);

    QVERIFY(waitLoaded(boxes));
    // Must arrive as a name. Read as an option it would print help, and the box would keep its old
    // name.
    boxes.renameBox(forkId, QStringLiteral("--help"));
    QVERIFY(waitIdle(app));
    QCOMPARE(notices_.last(), QStringLiteral("Renamed box to \"--help\""));
    QCOMPARE(listedBox(QStringLiteral("--help"))[u"id"].toString(), forkId);

    // The default box is never deleted: the program's refusal is shown.
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxesLoading(), 120000);
    boxes.deleteBox(QStringLiteral("default"));
    QVERIFY(waitIdle(app));
    QVERIFY(app.session.noticeIsError());
    // Still the default, the source and the renamed fork.
    QCOMPARE(listedBoxes().size(), 3);

    // Deleting the active fork re-points the app at the box the registry names.
    boxes.deleteBox(forkId);
    QCOMPARE(app.session.busy(), QStringLiteral("Deleting --help…"));
    QVERIFY(waitIdle(app));
    QCOMPARE(notices_.last(), QStringLiteral("Deleted box \"--help\""));
    // Three less the fork leaves two, and the default becomes active again although the source is
    // there as well.
    QCOMPARE(listedBoxes().size(), 2);
    QCOMPARE(app.drive.boxRecords().size(), 2u);
    QCOMPARE(app.drive.activeBoxId(), QStringLiteral("default"));
    QCOMPARE(app.drive.workspacePath(), home_ + QStringLiteral("/.quenlatch/workspace"));
  }

  void aBusyAppRunsNoSecondBoxAction() {
    testing::DriveUnderTest app(options());
    BoxesModel boxes(app.session, app.drive);
    QVERIFY(waitLoaded(boxes));
    // Takes the session's one action slot by hand, so the three calls below find it occupied.
    QVERIFY(app.session.beginAction(QStringLiteral("Syncing…")));
    boxes.deleteBox(QStringLiteral("default"));
    boxes.forkBox(QStringLiteral("default"), QStringLiteral("F"), {});
    bool called = false;
    records::CreateBoxRequest request;
    request.name = "N";
    boxes.createBox(request, [&](bool) { called = true; });
    QCOMPARE(app.session.busy(), QStringLiteral("Syncing…"));
    app.session.endAction();
    // Refused actions are dropped, not queued. The pause runs the event loop after the slot is
    // free, so a command or callback started by mistake would have time to show.
    QTest::qWait(300);
    QVERIFY(!called);
    // A fork or a create that got through would make this 2.
    QCOMPARE(listedBoxes().size(), 1);
  }

  void aCreateThatFailsAtTheBindingSaysTheBoxExists() {
    // The agent's settings folder cannot be made: the box is, the binding not.
    QFile blocker(home_ + QStringLiteral("/.cursor"));
    // A plain file now sits where the folder should go, so creating the folder fails whatever
    // rights the test runs with.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    testing::DriveUnderTest app(options());
    BoxesModel boxes(app.session, app.drive);
    recordNotices(app);
    QVERIFY(waitLoaded(boxes));
    // Empty until the callback runs, which tells "not called" from "called with false".
    std::optional<bool> created;
    records::CreateBoxRequest request;
    request.name = "Bound";
    request.agents = {"cursor"};
    boxes.createBox(request, [&](bool ok) { created = ok; });
    QVERIFY(waitIdle(app));
    QVERIFY(created.has_value());
    // The callback reports whether the box was made, so it says true although the notice is an
    // error.
    QVERIFY(*created);
    QVERIFY(app.session.noticeIsError());
    // Just the start is compared, because the rest of the notice is the reason for the failure.
    QVERIFY2(notices_.last().startsWith(QStringLiteral("Box \"Bound\" created, binding failed: ")),
             qPrintable(notices_.last()));
    // Reloaded without a load of its own: the box is listed now.
    QVERIFY(!idOf(app, "Bound").isEmpty());
    QVERIFY(!listedBox(QStringLiteral("Bound")).isEmpty());

    // A plain failure makes no box and says only the error.
    records::CreateBoxRequest unknown;
    unknown.name = "Other";
    unknown.templateId = "no-such-template";
    boxes.createBox(unknown, [&](bool ok) { created = ok; });
    QVERIFY(waitIdle(app));
    // The value was true from the first create, so finding false shows that the callback ran again
    // for this one.
    QVERIFY(!*created);
    QVERIFY(!notices_.last().contains(QStringLiteral("created")));
  }

  void toolProfileTemplatesAndDoctorGoThroughTheRegistry() {
    testing::DriveUnderTest app(options());
    BoxesModel boxes(app.session, app.drive);
    QVERIFY(waitLoaded(boxes));
    records::CreateBoxRequest request;
    request.name = "Tools";
    request.templateId = "blank";
    boxes.createBox(request, {});
    QVERIFY(waitIdle(app));
    const QString boxId = idOf(app, "Tools");
    QVERIFY(!boxId.isEmpty());

    // Three layers: the outer optional is empty until the reply arrives, the expected holds the
    // error text on failure, and the inner optional is the box, if the reply carried one.
    std::optional<std::expected<std::optional<records::BoxEntry>, QString>> updated;
    boxes.updateBoxTools(boxId, {QStringLiteral("workspace_read"), QStringLiteral("memory_recall")},
                         {QStringLiteral("git")}, records::AgentGrantProfile::memory, this,
                         [&](auto reply) { updated = std::move(reply); });
    QTRY_VERIFY_WITH_TIMEOUT(updated.has_value(), 120000);
    QVERIFY(updated->has_value());
    QCOMPARE((*updated)->value().grant_profile, std::optional<std::string>("memory"));
    QJsonObject listed = listedBox(QStringLiteral("Tools"));
    // The arrays are compared with their order, so the tools are stored in the order they were
    // sent.
    QCOMPARE(listed[u"mcp_tools"].toArray(), QJsonArray({QStringLiteral("workspace_read"), QStringLiteral("memory_recall")}));
    QCOMPARE(listed[u"cli_tools"].toArray(), QJsonArray({QStringLiteral("git")}));
    QCOMPARE(listed[u"grant_profile"].toString(), QStringLiteral("memory"));

    BoxesHubStore store;
    store.setModel(&boxes);
    store.runDoctor(boxId);
    QVERIFY(store.doctorLoading(boxId));
    QTRY_VERIFY_WITH_TIMEOUT(!store.doctorLoading(boxId), 120000);
    QVERIFY2(store.doctorError(boxId).isEmpty(), qPrintable(store.doctorError(boxId)));
    const records::BoxDoctorReport& report = store.doctorReportRecords().at(boxId);
    // Two MCP tools were saved above, hence 2 enabled; the one CLI tool, git, gives the one check
    // below.
    QCOMPARE(report.mcp_enabled_count, std::optional<std::int64_t>(2));
    QCOMPARE(report.cli_checks.size(), 1u);
    const QJsonObject doctor = cli({QStringLiteral("boxes"), QStringLiteral("doctor"), boxId});
    // The verdict is compared with the program's own answer, not with a fixed value, because it
    // can depend on the machine the test runs on.
    QCOMPARE(report.verdict == records::DoctorVerdict::healthy, doctor[u"healthy"].toBool());

    std::optional<std::expected<std::optional<records::BoxEntry>, QString>> reset;
    boxes.resetBoxToolsToTemplate(boxId, this, [&](auto reply) { reset = std::move(reply); });
    QTRY_VERIFY_WITH_TIMEOUT(reset.has_value(), 120000);
    QVERIFY(reset->has_value());
    listed = listedBox(QStringLiteral("Tools"));
    QCOMPARE(listed[u"cli_tools"].toArray().size(), 0);
    // The template's number of tools is not fixed here; it only has to differ from the two saved
    // above.
    QVERIFY(listed[u"mcp_tools"].toArray().size() != 2);

    std::optional<std::expected<std::optional<records::BoxTemplate>, QString>> saved;
    // The dashes are kept in both texts, while the tagline loses its blanks: "  -t " is stored as
    // "-t".
    boxes.saveBoxAsTemplate(boxId, QStringLiteral("-n"), QStringLiteral("  -t "), this,
                            [&](auto reply) { saved = std::move(reply); });
    QTRY_VERIFY_WITH_TIMEOUT(saved.has_value(), 120000);
    QVERIFY(saved->has_value() && saved->value().has_value());
    const QJsonObject custom = listedTemplate(QStringLiteral("-n"));
    QCOMPARE(custom[u"tagline"].toString(), QStringLiteral("-t"));
    QCOMPARE(custom[u"builtin"].toBool(), false);

    std::optional<std::expected<void, QString>> deleted;
    boxes.deleteCustomTemplate(custom[u"id"].toString(), this, [&](auto reply) { deleted = std::move(reply); });
    QTRY_VERIFY_WITH_TIMEOUT(deleted.has_value(), 120000);
    QVERIFY(deleted->has_value());
    QVERIFY(listedTemplate(QStringLiteral("-n")).isEmpty());
  }

  // A reload after the registry changed outside the app changes the list row
  // by row: a renamed box its own row, a new box one inserted row.
  void aReloadChangesOnlyTheRowsOfTheBoxesThatChanged() {
    testing::DriveUnderTest app(options());
    BoxesModel boxes(app.session, app.drive);
    // Made before the first load, so Alpha belongs to the starting state of two rows and is not
    // counted as a change.
    cli({QStringLiteral("boxes"), QStringLiteral("create"), QStringLiteral("--"), QStringLiteral("Alpha")});
    QVERIFY(waitLoaded(boxes));
    BoxList& list = *app.drive.boxes();
    // Checks the model's signals and indexes on every change and reports a broken rule as a
    // failure of this test.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(list.rowCount(), 2);
    const QString alphaId = idOf(app, "Alpha");
    QVERIFY(!alphaId.isEmpty());
    const int alphaRow = row(list, alphaId);
    QVERIFY(alphaRow >= 0);
    // A persistent index moves with its row when others are inserted and turns invalid when the
    // row is removed or the model reset, so it can prove at the end that the default box's row
    // survived.
    const QPersistentModelIndex defaultRow = list.index(row(list, QStringLiteral("default")));

    // The spies start after the first load, so they count just what the reloads below do.
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    cli({QStringLiteral("boxes"), QStringLiteral("rename"), QStringLiteral("--"), alphaId, QStringLiteral("Beta")});
    QVERIFY(waitLoaded(boxes));
    // One signal whose first and last row are both Alpha's: the update covers that row and no
    // neighbour.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), alphaRow);
    QCOMPARE(changed.first().at(1).value<QModelIndex>().row(), alphaRow);
    QCOMPARE(field(list, alphaRow, "name"), QStringLiteral("Beta"));
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(removed.size(), 0);

    // Drops the rename's signal so that the counts after the next reload belong to Gamma alone.
    changed.clear();
    cli({QStringLiteral("boxes"), QStringLiteral("create"), QStringLiteral("--"), QStringLiteral("Gamma")});
    QVERIFY(waitLoaded(boxes));
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(list.rowCount(), 3);
    // Row for row what the program lists, the untouched box where it was.
    const QJsonArray listed = listedBoxes();
    for (int i = 0; i < listed.size(); ++i) {
      QCOMPARE(field(list, i, "boxId"), listed[i][u"id"].toString());
      QCOMPARE(field(list, i, "name"), listed[i][u"name"].toString());
    }
    QVERIFY(defaultRow.isValid());
    QCOMPARE(field(list, defaultRow.row(), "boxId"), QStringLiteral("default"));
  }

  void theStoreOutlivesNothing() {
    testing::DriveUnderTest app(options());
    BoxesModel boxes(app.session, app.drive);
    auto store = std::make_unique<BoxesHubStore>();
    store->setModel(&boxes);
    store->loadTemplates();
    store->runDoctor(QStringLiteral("default"));
    QSignalSpy listed(&boxes, &BoxesModel::boxesLoadingChanged);
    // Destroys the store with the template load and the doctor run still under way, before the
    // event loop has had a chance to deliver either answer.
    store.reset();
    // The answers arrive after the store is gone and are dropped; the model
    // carries on.
    QVERIFY(waitLoaded(boxes));
    // Gives the late answers time to arrive. A callback that still reached into the destroyed
    // store would do so during this wait.
    QTest::qWait(1500);
    QCOMPARE(app.drive.boxRecords().size(), 1u);
  }
};

}  // namespace olto_app

// The waits above need an event loop, which the QCoreApplication made here provides without a
// display.
QTEST_GUILESS_MAIN(olto_app::BoxesModelProgramTest)
#include "boxes_model_program_test.moc"
