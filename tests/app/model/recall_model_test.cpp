// RecallModel against a scripted stand-in for olto-drive: the argument
// vector, only the newest search's answer landing (an emptied query and a
// turn to another workspace void older ones), errors shown as errors, the
// texts of a hit under a decimal-comma locale, and which hit files may be
// opened.

#include "model/agents/recall_model.hpp"

#include <cstdio>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "support/notice_recorder.hpp"
#include "support/scripted_drive_options.hpp"
#include "support/scripted_program.hpp"

namespace olto_app {

using testing::DriveSetup;
using testing::DriveUnderTest;
using testing::overviewJson;
using testing::ScriptedProgram;

namespace {

// The hits differ only in their path, so two answers naming the same path hold an identical row.
// That is what lets a later case expect the shared hit to stay untouched.
QByteArray hits(const QStringList& paths) {
  QStringList data;
  for (const QString& path : paths) {
    data.append(QStringLiteral(R"({"path": "%1", "snippet": "We chose WAL.", "rrf_score": 0.016393, "bm25_rank": 1,
      "vector_rank": 2, "cosine_similarity": 0.874})")
                    .arg(path));
  }
  return (QStringLiteral(R"({"type": "recall_matches", "data": [)") + data.join(u',') + QStringLiteral("]}")).toUtf8();
}

QStringList paths(const RecallModel& recall) {
  QStringList found;
  for (const auto& match : recall.resultRecords()) {
    found.append(QString::fromStdString(match.path));
  }
  return found;
}

}  // namespace

// Answers are scripted by file name: "recall.out" serves any search, "recall.1.out" only the first
// and "recall.2.out" the second. A ".sleep" delays the answer by that many seconds and an ".err"
// makes the search fail.
class RecallModelTest : public QObject {
  Q_OBJECT

 private:
  // The directory is shared by the cases and not emptied between them, so files made in one are
  // still there in the next. The scripted program and the recorded lists are renewed in init().
  QTemporaryDir directory_;
  std::unique_ptr<ScriptedProgram> program_;
  QStringList notices_;
  QStringList opened_;
  QStringList revealed_;

  // Builds the model on the current scripted program, with the drive folder inside the temporary
  // directory. Opening and revealing are only recorded. The callbacks hold this object and its
  // lists, and they have to be in the setup before it is moved into the model.
  std::unique_ptr<DriveUnderTest> drive() {
    DriveSetup setup = scriptedDriveOptions(*program_, directory_);
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_MOUNT_PATH"),
                                   directory_.filePath(QStringLiteral("drive")));
    // The second argument is the callback for a file that could not be opened. It is ignored here,
    // so an open counts as having worked.
    setup.drive.services.openFile = [this](const QString& file, std::function<void()>) {
      opened_.append(file);
      return true;
    };
    setup.drive.services.revealFile = [this](const QString& file) {
      revealed_.append(file);
      return true;
    };
    auto model = std::make_unique<DriveUnderTest>(std::move(setup));
    testing::recordNotices(model->session, this, notices_);
    return model;
  }

 private slots:
  // Qt Test calls this before each case. A new program starts with no calls, which the cases rely
  // on when they compare exact call counts.
  void init() {
    program_ = std::make_unique<ScriptedProgram>();
    program_->answer(QStringLiteral("recall.out"), hits({QStringLiteral("memory/b.md")}));
    notices_.clear();
    opened_.clear();
    revealed_.clear();
  }

  void searchesTheTrimmedQueryAfterTheOptionEnd() {
    auto model = drive();
    RecallModel recall(model->session, model->drive);
    // A query of nothing but white space ends as an empty one and starts no search. The single
    // call counted below belongs to the second query.
    recall.runRecall(QStringLiteral(" \n\t "));
    QCOMPARE(recall.query(), QString());
    QVERIFY(!recall.loading());
    recall.runRecall(QStringLiteral("  -retry  limits \n"));
    // Only the ends are trimmed; the two spaces inside the query are kept and reach the program as
    // typed.
    QCOMPARE(recall.query(), QStringLiteral("-retry  limits"));
    QVERIFY(recall.loading());
    QTRY_VERIFY(!recall.loading());
    QCOMPARE(program_->calls().size(), 1);
    // The "--" keeps "-retry" from being read as an option. Only the end of the call is compared,
    // since other arguments may come before it.
    QVERIFY2(program_->calls().first().endsWith(QStringLiteral("recall --limit 15 -- -retry  limits")),
             qPrintable(program_->calls().first()));
    QCOMPARE(paths(recall), QStringList{QStringLiteral("memory/b.md")});
    const QVariantMap shown = recall.results().first().toMap();
    // The scripted hit carries both a bm25_rank and a vector_rank, and is labelled "Hybrid".
    QCOMPARE(shown.value(QStringLiteral("matchModeLabel")).toString(), QStringLiteral("Hybrid"));
  }

  void onlyTheNewestAnswerLands() {
    // Only the first search is slow and it answers with a.md, so its answer comes after the second
    // search's b.md.
    program_->answer(QStringLiteral("recall.1.sleep"), "1");
    program_->answer(QStringLiteral("recall.1.out"), hits({QStringLiteral("memory/a.md")}));
    auto model = drive();
    RecallModel recall(model->session, model->drive);
    recall.runRecall(QStringLiteral("a"));
    // The first search must have reached the program before the second starts, or the numbered
    // answers could go to the wrong query.
    QTRY_COMPARE(program_->callsOf(QStringLiteral("recall")), 1);
    recall.runRecall(QStringLiteral("b"));
    QTRY_COMPARE(paths(recall), QStringList{QStringLiteral("memory/b.md")});
    QVERIFY(!recall.loading());
    // The wait outlasts the one-second sleep, so a late answer that was still accepted would have
    // replaced b.md by now.
    QTest::qWait(1500);
    QCOMPARE(paths(recall), QStringList{QStringLiteral("memory/b.md")});
  }

  // A search whose hits overlap the shown ones changes only the rows that
  // differ: the kept hit's card stays where it is.
  void aNewAnswerChangesOnlyTheRowsThatDiffer() {
    program_->answer(QStringLiteral("recall.1.out"),
                     hits({QStringLiteral("memory/a.md"), QStringLiteral("memory/b.md")}));
    program_->answer(QStringLiteral("recall.2.out"),
                     hits({QStringLiteral("memory/b.md"), QStringLiteral("memory/c.md")}));
    auto model = drive();
    RecallModel recall(model->session, model->drive);
    QAbstractItemModelTester tester(recall.hits(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    recall.runRecall(QStringLiteral("first"));
    QTRY_COMPARE(recall.hits()->rowCount(), 2);
    // A persistent index follows its row: b.md is at row 1 now and at row 0 once a.md is removed.
    // A reset would make the index invalid.
    const QPersistentModelIndex kept = recall.hits()->index(1);
    // The spies start after the first answer has landed, so they see only the step from a, b to b,
    // c: one row out and one in.
    QSignalSpy reset(recall.hits(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(recall.hits(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(recall.hits(), &QAbstractItemModel::rowsInserted);
    recall.runRecall(QStringLiteral("second"));
    QTRY_COMPARE(paths(recall), (QStringList{QStringLiteral("memory/b.md"), QStringLiteral("memory/c.md")}));
    QCOMPARE(reset.size(), 0);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(kept.row(), 0);
    const auto path = recall.hits()->roleNames().key("path");
    QCOMPARE(recall.hits()->index(1).data(path).toString(), QStringLiteral("memory/c.md"));
  }

  // An emptied query stands: a search still running answers for nothing.
  void anEmptiedQueryVoidsTheSearchStillRunning() {
    program_->answer(QStringLiteral("recall.sleep"), "1");
    auto model = drive();
    RecallModel recall(model->session, model->drive);
    recall.runRecall(QStringLiteral("wal"));
    // The search has to be running when the query is emptied, otherwise there would be no answer
    // to void.
    QTRY_COMPARE(program_->callsOf(QStringLiteral("recall")), 1);
    recall.runRecall(QString());
    // Loading ends with the emptied query itself and does not wait for the program to finish.
    QVERIFY(!recall.loading());
    QTest::qWait(1500);
    QVERIFY(recall.resultRecords().empty());
    QVERIFY(!recall.loading());
    QCOMPARE(recall.query(), QString());
  }

  void anotherWorkspaceVoidsTheSearchAndEmptiesTheHits() {
    auto model = drive();
    RecallModel recall(model->session, model->drive);
    recall.runRecall(QStringLiteral("wal"));
    QTRY_VERIFY(!recall.resultRecords().empty());
    // The delay is set only after the first hits have arrived, so the second search is the one
    // still running when the workspace changes. There are then both old hits to clear and an
    // answer to void.
    program_->answer(QStringLiteral("recall.sleep"), "1");
    recall.runRecall(QStringLiteral("wal journal"));
    QTRY_COMPARE(program_->callsOf(QStringLiteral("recall")), 2);
    model->drive.chooseWorkspace(QStringLiteral("/home/ann/other"));
    // The hits are gone as soon as chooseWorkspace() returns, with no turn of the event loop in
    // between. The check after the wait covers the late answer.
    QVERIFY(recall.resultRecords().empty());
    QVERIFY(!recall.loading());
    QTest::qWait(1500);
    QVERIFY(recall.resultRecords().empty());
  }

  void failuresAndUnreadableAnswersShowTheirError() {
    auto model = drive();
    RecallModel recall(model->session, model->drive);
    program_->answer(QStringLiteral("recall.1.err"), "error: unavailable: recall index is locked\n");
    // The hit has no snippet, which makes the answer unreadable. Missing ranks or a missing
    // similarity would not, as the hits in the locale case show.
    program_->answer(QStringLiteral("recall.2.out"), R"({"data": [{"path": "a.md", "rrf_score": 0.1}]})");
    recall.runRecall(QStringLiteral("wal"));
    QTRY_VERIFY(!recall.loading());
    // The shown text drops the "error: unavailable: " prefix and begins with a capital.
    QCOMPARE(recall.error(), QStringLiteral("Recall index is locked"));
    recall.runRecall(QStringLiteral("wal"));
    // Starting a new search clears the old error at once, before its answer is known.
    QVERIFY(recall.error().isEmpty());
    QTRY_VERIFY(!recall.loading());
    QVERIFY2(recall.error().startsWith(QStringLiteral("Couldn’t read the recall answer: ")), qPrintable(recall.error()));
    QVERIFY(recall.resultRecords().empty());
    // The third search has no numbered answer and gets the one from init(), which shows that
    // earlier failures do not stick.
    recall.runRecall(QStringLiteral("wal"));
    QTRY_VERIFY(!recall.loading());
    QVERIFY(recall.error().isEmpty());
    QCOMPARE(paths(recall), QStringList{QStringLiteral("memory/b.md")});
  }

  // Agents write the hits' paths: only a plain file inside the drive folder
  // is opened, never through a link.
  void onlyFilesInsideTheDriveFolderOpen() {
    const QDir root(directory_.path());
    QVERIFY(root.mkpath(QStringLiteral("drive/memory")) && root.mkpath(QStringLiteral("outside")));
    for (const QString& name : {QStringLiteral("drive/memory/a.md"), QStringLiteral("outside/secret.md")}) {
      QFile file(root.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("text\n");
    }
    // One link stands for a file outside and the next for a whole folder outside, so a check of
    // the last path component alone would miss "out/secret.md".
    QVERIFY(QFile::link(root.filePath(QStringLiteral("outside/secret.md")), root.filePath(QStringLiteral("drive/memory/link.md"))));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("outside")), root.filePath(QStringLiteral("drive/out"))));
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, true, false, "true"));
    auto model = drive();
    RecallModel recall(model->session, model->drive);
    // Before the overview says the folder is mounted, nothing opens.
    QCOMPARE(recall.fileLocation(QStringLiteral("memory/a.md")), QString());
    model->drive.refresh();
    QTRY_VERIFY(model->drive.overviewRecord().has_value());
    // The expected path is built from the canonical folder because the temporary directory may
    // itself lie behind a link.
    const QString inside = QDir(root.filePath(QStringLiteral("drive"))).canonicalPath() + QStringLiteral("/memory/a.md");
    QCOMPARE(recall.fileLocation(QStringLiteral("memory/a.md")), inside);
    QCOMPARE(recall.fileLocation(QStringLiteral("memory//a.md")), inside);
    // Refused are a link, a path through a linked folder, two climbs with "..", an absolute path,
    // a folder, a missing file and an empty path. Each gives an empty location and not an error.
    for (const QString& refused :
         {QStringLiteral("memory/link.md"), QStringLiteral("out/secret.md"), QStringLiteral("../outside/secret.md"),
          QStringLiteral("memory/../../outside/secret.md"), root.filePath(QStringLiteral("outside/secret.md")),
          QStringLiteral("memory"), QStringLiteral("memory/missing.md"), QString()}) {
      QCOMPARE(recall.fileLocation(refused), QString());
    }
    recall.openMatch(QStringLiteral("memory/link.md"));
    recall.revealMatch(QStringLiteral("out/secret.md"));
    QVERIFY(opened_.isEmpty() && revealed_.isEmpty());
    // A refused open and a refused reveal each leave a notice, so the click does not pass in
    // silence.
    QCOMPARE(notices_.size(), 2);
    recall.openMatch(QStringLiteral("memory/a.md"));
    recall.revealMatch(QStringLiteral("memory/a.md"));
    QCOMPARE(opened_, QStringList{inside});
    QCOMPARE(revealed_, QStringList{inside});
  }

  // No application took the file: the notice says so and the path is on
  // the clipboard instead.
  void aFileNoApplicationOpenedIsOfferedAsItsPath() {
    const QDir root(directory_.path());
    QVERIFY(root.mkpath(QStringLiteral("drive/memory")));
    QFile file(root.filePath(QStringLiteral("drive/memory/a.md")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("text\n");
    file.close();
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, true, false, "true"));
    // The setup is made here and not by drive(), because this case needs an openFile that fails
    // and a clipboard it can read.
    DriveSetup setup = scriptedDriveOptions(*program_, directory_);
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_MOUNT_PATH"),
                                   directory_.filePath(QStringLiteral("drive")));
    QStringList copied;
    setup.session.copyText = [&copied](const QString& text) { copied.append(text); };
    // The service accepts the file by returning true and reports the failure through the callback,
    // so the return value alone does not say that the file was opened.
    setup.drive.services.openFile = [](const QString&, const std::function<void()>& failed) {
      failed();
      return true;
    };
    DriveUnderTest model(std::move(setup));
    RecallModel recall(model.session, model.drive);
    model.drive.refresh();
    QTRY_VERIFY(model.drive.overviewRecord().has_value());
    recall.openMatch(QStringLiteral("memory/a.md"));
    QCOMPARE(model.session.notice(), QStringLiteral("No application opened memory/a.md. Its path is copied: paste it "
                                                    "into an editor or a terminal"));
    QVERIFY(model.session.noticeIsError());
    // The notice names the path as the hit gives it, but the full location is what gets copied,
    // since a relative path would be of no use in a terminal opened elsewhere.
    QCOMPARE(copied, QStringList{recall.fileLocation(QStringLiteral("memory/a.md"))});
  }

  // Run once more under de_DE.UTF-8, where printf writes a decimal comma.
  void scoresKeepTheFullStopInEveryLocale() {
    // With the variable set, this first proves that the comma locale is in force. Otherwise the
    // checks below would pass without testing anything.
    if (qEnvironmentVariableIsSet("OLTO_EXPECT_DECIMAL_COMMA")) {
      char written[16];
      std::snprintf(written, sizeof written, "%.1f", 1.5);
      QCOMPARE(QByteArray(written), QByteArray("1,5"));
    }
    program_->answer(QStringLiteral("recall.out"), R"({"data": [
      {"path": "a.md", "snippet": "A", "rrf_score": 0.016393},
      {"path": "b.md", "snippet": "B", "rrf_score": 0.5, "cosine_similarity": 0.874}]})");
    auto model = drive();
    RecallModel recall(model->session, model->drive);
    recall.runRecall(QStringLiteral("wal"));
    QTRY_COMPARE(recall.results().size(), 2);
    // Without a similarity the score is shown to three decimals, 0.016393 as "0.016". The second
    // hit has one, so 0.874 is shown as "87%" in place of its 0.5.
    QCOMPARE(recall.results()[0].toMap().value(QStringLiteral("scoreText")).toString(), QStringLiteral("0.016"));
    QCOMPARE(recall.results()[1].toMap().value(QStringLiteral("scoreText")).toString(), QStringLiteral("87%"));
    // The id contains the score as text, so a decimal comma here would change a row's identity
    // with the locale.
    QCOMPARE(recall.results()[0].toMap().value(QStringLiteral("id")).toString(), QStringLiteral("a.md-0-0.016393"));
  }
};

}  // namespace olto_app

// No GUI application is needed: opening, revealing and copying go through callbacks, and the
// searches need only an event loop.
QTEST_GUILESS_MAIN(olto_app::RecallModelTest)
#include "recall_model_test.moc"
