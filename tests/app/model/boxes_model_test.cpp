// The boxes model and store against a scripted stand-in for olto-drive, for
// what the real program does not do on demand: failing lists, doctor reports
// without a verdict or with an unreadable one, slow answers.

#include <QTemporaryDir>
#include <QtTest>

#include "model/boxes/boxes_hub_store.hpp"
#include "model/boxes/boxes_model.hpp"
#include "support/drive_under_test.hpp"
#include "support/scripted_program.hpp"

namespace olto_app {

using testing::DriveSetup;
using testing::DriveUnderTest;
using testing::ScriptedProgram;

namespace {

// The reply wraps its list in an "ok"/"data" envelope and flags only box b as active, so a reader
// that simply took the first box would end up with a.
const QByteArray kTwoBoxes = R"({"ok": true, "data": {"boxes": [
  {"id": "a", "name": "A", "workspace_path": "/w/a", "mount_path": "/m/a"},
  {"id": "b", "name": "B", "workspace_path": "/w/b", "mount_path": "/m/b", "active": true}]}})";

}  // namespace

// Each test queues answers on the scripted program, builds a DriveUnderTest from options(), starts
// work on the model or the store, and waits with QTRY_ macros until the loading flag drops.
// Numbered answers follow the order of the calls within a test: where a test runs the doctor
// twice, boxes.1.out serves the first run and boxes.2.err the second. Answers must be queued
// before the call that uses them.
class BoxesModelTest : public QObject {
  Q_OBJECT

 private:
  // This folder lives as long as the test object, so files in it carry over from one test to the
  // next unless init() removes them.
  QTemporaryDir directory_;
  // Replaced before every test, which gives each one its own answers and its own list of calls.
  std::unique_ptr<ScriptedProgram> program_;

  // Needs init() to have run, because it dereferences program_. The settings file lies in the
  // temporary folder and the home folder is a fixed string, so the results do not depend on the
  // account running the tests.
  DriveSetup options() {
    DriveSetup setup;
    const QString path = program_->path();
    // The path is copied into the lambda, which therefore stays valid whatever later happens to
    // program_.
    setup.session.locateProgram = [path] { return path; };
    setup.drive.settingsFile = directory_.filePath(QStringLiteral("settings.ini"));
    setup.drive.home = QStringLiteral("/home/ann");
    return setup;
  }

 private slots:
  // Qt Test calls this before each test function and again before each data row, so the doctor
  // rows do not see one another's answers or settings.
  void init() {
    program_ = std::make_unique<ScriptedProgram>();
    QFile::remove(directory_.filePath(QStringLiteral("settings.ini")));
  }

  // Walks through three loads in one session: the first fails with nothing listed and sets the
  // message, the second clears it on starting and then lists two boxes, and the third fails with
  // those boxes still listed.
  void aLoadClearsTheUnavailableMessageWhenItStarts() {
    DriveUnderTest app(options());
    BoxesModel boxes(app.session, app.drive);
    // The expected message is this line without its "error: " prefix and with a capital first
    // letter.
    program_->answer(QStringLiteral("boxes.1.err"), "error: registry unreadable");
    boxes.loadBoxes();
    QTRY_VERIFY(!boxes.boxesLoading());
    QCOMPARE(boxes.boxesUnavailableMessage(), QStringLiteral("Registry unreadable"));

    program_->answer(QStringLiteral("boxes.2.out"), kTwoBoxes);
    // The answer is held back for half a second, so the checks right after loadBoxes() look at a
    // load that is still running.
    program_->answer(QStringLiteral("boxes.2.sleep"), "0.5");
    boxes.loadBoxes();
    QVERIFY(boxes.boxesLoading());
    QVERIFY(boxes.boxesUnavailableMessage().isEmpty());
    QTRY_VERIFY(!boxes.boxesLoading());
    QCOMPARE(app.drive.boxRecords().size(), 2u);
    // No "active_box_id": the box flagged active is the active one.
    QCOMPARE(app.drive.activeBoxId(), QStringLiteral("b"));
    QCOMPARE(app.drive.activeBoxDisplayName(), QStringLiteral("B"));

    // A failure while boxes are listed keeps them and says nothing.
    program_->answer(QStringLiteral("boxes.3.err"), "error: gone");
    boxes.loadBoxes();
    QTRY_VERIFY(!boxes.boxesLoading());
    QCOMPARE(app.drive.boxRecords().size(), 2u);
    QVERIFY(boxes.boxesUnavailableMessage().isEmpty());
  }

  // A row gives the raw reply, the verdict expected in the stored report, and whether the run must
  // end in an error. Replies come both with the "data" envelope and flat, and both forms must be
  // read. A reply that decodes but lacks "healthy" is stored as unknown, without an error.
  void aDoctorReportWithoutAVerdictIsNeverHealthy_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("failed");
    QTest::newRow("no healthy") << QByteArray(R"({"ok": true, "data": {"warnings": []}})") << "unknown" << false;
    QTest::newRow("flat, no healthy") << QByteArray(R"({"cli_checks": []})") << "unknown" << false;
    QTest::newRow("healthy") << QByteArray(R"({"ok": true, "data": {"healthy": true}})") << "healthy" << false;
    QTest::newRow("unhealthy") << QByteArray(R"({"healthy": false})") << "unhealthy" << false;
    // A "healthy" of the wrong type makes the whole run fail; it is not softened to unknown, so no
    // report is stored for this row.
    QTest::newRow("undecodable data") << QByteArray(R"({"ok": true, "data": {"healthy": "yes"}})") << "" << true;
    // Plain text fails as well, even when it happens to spell a verdict.
    QTest::newRow("not JSON") << QByteArray("Healthy") << "" << true;
  }

  void aDoctorReportWithoutAVerdictIsNeverHealthy() {
    QFETCH(QByteArray, output);
    QFETCH(QString, verdict);
    QFETCH(bool, failed);
    DriveUnderTest app(options());
    BoxesModel boxes(app.session, app.drive);
    // The store is declared after the model it points to, so it is destroyed first when the test
    // returns.
    BoxesHubStore store;
    store.setModel(&boxes);
    program_->answer(QStringLiteral("boxes.out"), output);
    store.runDoctor(QStringLiteral("a"));
    // Loading state is kept per box id, so the wait has to name the box that was started.
    QTRY_VERIFY(!store.doctorLoading(QStringLiteral("a")));
    QCOMPARE(!store.doctorError(QStringLiteral("a")).isEmpty(), failed);
    const auto report = store.doctorReportRecords().find(QStringLiteral("a"));
    // A failed first run leaves no report behind, so the lookup is tested against end() before the
    // verdict is read. The last branch takes whatever verdict is neither healthy nor unhealthy.
    const QString read = report == store.doctorReportRecords().end()                    ? QString()
                         : report->second.verdict == records::DoctorVerdict::healthy   ? QStringLiteral("healthy")
                         : report->second.verdict == records::DoctorVerdict::unhealthy ? QStringLiteral("unhealthy")
                                                                                        : QStringLiteral("unknown");
    QCOMPARE(read, verdict);
    // The "--" in front of the id conventionally ends the options, so an id that begins with a
    // dash would still be read as an argument.
    QCOMPARE(program_->calls().last(), QStringLiteral("boxes doctor -- a"));
  }

  // Three runs for the same box: a report with a warning, then a failure, then a slow run that is
  // inspected while it is under way.
  void aFailedDoctorRunKeepsTheOlderReport() {
    DriveUnderTest app(options());
    BoxesModel boxes(app.session, app.drive);
    BoxesHubStore store;
    store.setModel(&boxes);
    program_->answer(QStringLiteral("boxes.1.out"), R"({"healthy": false, "warnings": ["w"]})");
    program_->answer(QStringLiteral("boxes.2.err"), "error: box not found");
    // The third run gets only a delay and no output, because the test looks at the state during
    // the run and not at its result.
    program_->answer(QStringLiteral("boxes.3.sleep"), "0.5");
    const QString box = QStringLiteral("a");
    store.runDoctor(box);
    QTRY_VERIFY(!store.doctorLoading(box));
    store.runDoctor(box);
    QTRY_VERIFY(!store.doctorLoading(box));
    QCOMPARE(store.doctorError(box), QStringLiteral("Box not found"));
    QCOMPARE(store.doctorReportRecords().at(box).warnings, std::vector<std::string>{"w"});
    // A new run clears the error at once and keeps the report meanwhile.
    store.runDoctor(box);
    QVERIFY(store.doctorError(box).isEmpty());
    QVERIFY(store.doctorReportRecords().contains(box));
    // Waits for the last run to finish before the store, the model and the app go out of scope.
    QTRY_VERIFY(!store.doctorLoading(box));
  }

  // The second reply is valid JSON, but its template lacks an id. That one entry fails the whole
  // load, and the templates of the first load stay listed beside the error.
  void aFailedTemplateLoadKeepsTheListedTemplates() {
    DriveUnderTest app(options());
    BoxesModel boxes(app.session, app.drive);
    BoxesHubStore store;
    store.setModel(&boxes);
    // One template and two tools; the second tool also has a group, and totalMcpToolCount() counts
    // both.
    program_->answer(QStringLiteral("boxes.1.out"), R"({"templates": [{"id": "blank", "name": "Blank"}],
      "all_mcp_tools": [{"name": "a"}, {"name": "b", "group": "ops"}]})");
    program_->answer(QStringLiteral("boxes.2.out"), R"({"templates": [{"name": "no id"}]})");
    store.loadTemplates();
    QTRY_VERIFY(!store.templatesLoading());
    QCOMPARE(store.templates().size(), 1);
    QCOMPARE(store.totalMcpToolCount(), 2);
    QCOMPARE(store.templateRecords().front().name, "Blank");
    // The input order is not kept. Plain code-point order would give Z, a, b, z, while the
    // expected a, b, Z, z compares letters without case and puts the capital first where only case
    // differs.
    QCOMPARE(store.orderedMcpTools({QStringLiteral("z"), QStringLiteral("b"), QStringLiteral("Z"), QStringLiteral("a")}),
             QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("Z"), QStringLiteral("z")}));
    store.loadTemplates();
    QVERIFY(store.templatesError().isEmpty());
    QTRY_VERIFY(!store.templatesLoading());
    QVERIFY(!store.templatesError().isEmpty());
    QCOMPARE(store.templates().size(), 1);
  }

  // The store is deleted with a doctor run and a template load outstanding, while the model lives
  // on. The late answers must not reach the dead store or stop the model from serving new calls.
  void answersAfterTheStoreIsGoneAreDropped() {
    DriveUnderTest app(options());
    BoxesModel boxes(app.session, app.drive);
    program_->answer(QStringLiteral("boxes.sleep"), "0.3");
    program_->answer(QStringLiteral("boxes.out"), R"({"healthy": true})");
    // Allocated on the heap so that the test can end the store's life before that of the model.
    QPointer<BoxesHubStore> store = new BoxesHubStore;
    store->setModel(&boxes);
    store->runDoctor(QStringLiteral("a"));
    store->loadTemplates();
    delete store.data();
    // The model's own work goes on after the store's answers were dropped.
    boxes.loadBoxes();
    // The three calls are the doctor run, the template load and the box list. The comparison is
    // retried because the programs start and record their calls while the event loop runs.
    QTRY_COMPARE(program_->calls().size(), 3);
    QTRY_VERIFY(!boxes.boxesLoading());
  }
};

}  // namespace olto_app

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(olto_app::BoxesModelTest)
#include "boxes_model_test.moc"
