// The new-box wizard on the real boxes model and store, against the real
// olto-drive built in this tree in a private HOME (the box registry with it):
// a box made from a template with customised tools and activated, as the
// program's own `boxes list` tells afterwards.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>
#include <memory>

#include "model/boxes/boxes_hub_store.hpp"
#include "model/boxes/boxes_model.hpp"
#include "model/boxes/new_box_draft.hpp"
#include "support/private_home.hpp"

// Drives the wizard through its draft object instead of clicks. Each test starts from init(),
// which builds a new home, drive, store and QML wizard and loads the templates; the test then
// edits the draft and submits it, and the request passes through the models to the program. The
// outcome is read twice: from the live session and drive, and from a separate run of the program
// through listed(). The plugin import links in the OltoDrive module that the inline QML in init()
// imports.
Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

namespace olto_app {

class NewBoxWizardProgramTest : public QObject {
  Q_OBJECT

 private:
  // Held by pointer so each init() can start on a new directory. cleanup() leaves it in place, so
  // the home still exists while the daemons in it are stopped.
  std::unique_ptr<QTemporaryDir> root_;
  QString home_;
  std::unique_ptr<testing::DriveUnderTest> drive_;
  std::unique_ptr<BoxesModel> boxes_;
  std::unique_ptr<BoxesHubStore> store_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QObject> wizard_;
  // Borrowed from the wizard's `draft` property, not owned: it is valid only from init() until
  // cleanup() drops the wizard.
  NewBoxDraft* draft_ = nullptr;

  static QString program() { return QStringLiteral(OLTO_DRIVE_BINARY); }

  // Inherits this process's environment, so it reads the private home only after
  // enterPrivateHome() has run. Output that isn't JSON with a `data` object gives an empty object.
  static QJsonObject listed() {
    QProcess process;
    process.start(program(), {QStringLiteral("boxes"), QStringLiteral("list")});
    // Ends the program's standard input, so a read from it can't wait for more.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object().value(QStringLiteral("data")).toObject();
  }

  // Keeps the list's order, so comparisons on the result check order too; a value that is no array
  // gives an empty list.
  static QStringList texts(const QJsonValue& list) {
    QStringList words;
    for (const auto& word : list.toArray()) {
      words.append(word.toString());
    }
    return words;
  }

 private slots:
  // The wizard is shown before the templates arrive; they seed it then.
  void init() {
    root_ = std::make_unique<QTemporaryDir>();
    home_ = testing::enterPrivateHome(*root_);
    QVERIFY(!home_.isEmpty());
    drive_ = std::make_unique<testing::DriveUnderTest>(testing::realDriveOptions(*root_, home_));
    boxes_ = std::make_unique<BoxesModel>(drive_->session, drive_->drive);
    store_ = std::make_unique<BoxesHubStore>();
    store_->setModel(boxes_.get());
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(engine_.get());
    component.setData("import QtQuick\nimport OltoDrive\nNewBoxCreatorView { width: 700 }", QUrl());
    // Passed as initial properties so both are in place before the wizard's creation completes.
    wizard_.reset(component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&drive_->drive)},
         {QStringLiteral("store"), QVariant::fromValue<QObject*>(store_.get())}}));
    QVERIFY2(wizard_, qPrintable(component.errorString()));
    draft_ = wizard_->property("draft").value<NewBoxDraft*>();
    QVERIFY(draft_);
    store_->loadTemplates();
    QTRY_VERIFY_WITH_TIMEOUT(!store_->templatesLoading(), 120000);
    QVERIFY2(store_->templatesError().isEmpty(), qPrintable(store_->templatesError()));
  }

  void cleanup() {
    // Users go before what they use: the wizard before its engine and store, the store before the
    // boxes model it points to, and that before the drive.
    wizard_.reset();
    engine_.reset();
    store_.reset();
    boxes_.reset();
    drive_.reset();
    testing::stopDaemonsIn(home_);
  }

  void createsACustomisedBoxFromATemplateAndActivatesIt() {
    QCOMPARE(draft_->selectedTemplateId(), QStringLiteral("memory-hub"));

    // The user picks the Rust template, names the box, and changes its
    // tools and grant.
    draft_->chooseTemplate(QStringLiteral("code-rust"));
    QCOMPARE(draft_->selectedTemplateId(), QStringLiteral("code-rust"));
    // The outer spaces test trimming; the dash that then leads the name, like the one in the
    // description, must arrive as text and not be read as an option.
    draft_->setName(QStringLiteral(" -rust core "));
    draft_->setDescription(QStringLiteral("-- engine work"));
    draft_->editMcpTools(
        {QStringLiteral("memory_recall"), QStringLiteral("workspace_read"), QStringLiteral("workspace_list")});
    draft_->editCliTools({QStringLiteral("git"), QStringLiteral("rg")});
    draft_->chooseGrant(QStringLiteral("stage-only"));
    QVERIFY(draft_->canCreate());

    // `created` is looked up by its signature at run time, since the wizard is known here only as
    // a QObject. The spy exists before submit() so it can't miss the signal.
    QSignalSpy created(wizard_.get(), SIGNAL(created()));
    draft_->submit();
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 120000);
    // `created` may come while a command still runs, so the checks on the active box wait for an
    // idle session.
    QTRY_VERIFY_WITH_TIMEOUT(drive_->session.busy().isEmpty(), 120000);

    const QJsonObject list = listed();
    QJsonObject box;
    for (const auto& entry : list[u"boxes"].toArray()) {
      if (entry[u"name"].toString() == QStringLiteral("-rust core")) {
        box = entry.toObject();
      }
    }
    QVERIFY2(!box.isEmpty(), "the box is listed under the name typed, trimmed");
    QCOMPARE(box[u"description"].toString(), QStringLiteral("-- engine work"));
    QCOMPARE(box[u"template_id"].toString(), QStringLiteral("code-rust"));
    QCOMPARE(box[u"grant_profile"].toString(), QStringLiteral("stage-only"));
    // The order differs from the one given to editMcpTools(): recall, read, list went in, and
    // list, read, recall is expected back.
    QCOMPARE(texts(box[u"mcp_tools"]), (QStringList{QStringLiteral("workspace_list"), QStringLiteral("workspace_read"),
                                                    QStringLiteral("memory_recall")}));
    QCOMPARE(texts(box[u"cli_tools"]), (QStringList{QStringLiteral("git"), QStringLiteral("rg")}));
    QVERIFY(box[u"active"].toBool());
    // The running app must have followed the activation too, not just the registry.
    QCOMPARE(drive_->drive.activeBoxId(), box[u"id"].toString());
    QCOMPARE(drive_->drive.workspacePath(), box[u"workspace_path"].toString());
  }

  // Return with every MCP tool switched off sends the empty list; the
  // program refuses it, the notice says why, and nothing is made or lost.
  void anEmptyToolListIsRefusedWithTheProgramsReason() {
    draft_->setName(QStringLiteral("toolless"));
    draft_->editMcpTools({});
    QVERIFY(!draft_->canCreate());
    QSignalSpy created(wizard_.get(), SIGNAL(created()));
    draft_->submit();
    QTRY_VERIFY_WITH_TIMEOUT(!drive_->session.notice().isEmpty() && drive_->session.busy().isEmpty(), 120000);
    QVERIFY(drive_->session.noticeIsError());
    QVERIFY2(drive_->session.notice().contains(QStringLiteral("at least one MCP tool"), Qt::CaseInsensitive),
             qPrintable(drive_->session.notice()));
    QCOMPARE(created.count(), 0);
    QCOMPARE(draft_->name(), QStringLiteral("toolless"));
    for (const auto& entry : listed()[u"boxes"].toArray()) {
      QVERIFY(entry[u"name"].toString() != QStringLiteral("toolless"));
    }
  }
};

}  // namespace olto_app

QTEST_MAIN(olto_app::NewBoxWizardProgramTest)
#include "new_box_wizard_program_test.moc"
