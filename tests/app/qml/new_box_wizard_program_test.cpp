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
#include "model/drive/drive_model.hpp"
#include "support/private_home.hpp"

Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

namespace olto_app {

class NewBoxWizardProgramTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> root_;
  QString home_;

  static QString program() { return QStringLiteral(OLTO_DRIVE_BINARY); }

  static QJsonObject listed() {
    QProcess process;
    process.start(program(), {QStringLiteral("boxes"), QStringLiteral("list")});
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object().value(QStringLiteral("data")).toObject();
  }

  static QStringList texts(const QJsonValue& list) {
    QStringList words;
    for (const auto& word : list.toArray()) {
      words.append(word.toString());
    }
    return words;
  }

 private slots:
  void init() {
    root_ = std::make_unique<QTemporaryDir>();
    home_ = testing::enterPrivateHome(*root_);
    QVERIFY(!home_.isEmpty());
  }
  void cleanup() { testing::stopDaemonsIn(home_); }

  void createsACustomisedBoxFromATemplateAndActivatesIt() {
    DriveModelOptions options = olto_app::testing::realDriveOptions(*root_, home_);
    DriveModel drive(std::move(options));
    BoxesModel boxes(drive);
    BoxesHubStore store;
    store.setModel(&boxes);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport OltoDrive\nNewBoxCreatorView { width: 700 }", QUrl());
    std::unique_ptr<QObject> wizard(component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&drive)},
         {QStringLiteral("store"), QVariant::fromValue<QObject*>(&store)}}));
    QVERIFY2(wizard, qPrintable(component.errorString()));

    // The wizard is shown before the templates arrive; they seed it then.
    store.loadTemplates();
    QTRY_VERIFY_WITH_TIMEOUT(!store.templatesLoading(), 120000);
    QVERIFY2(store.templatesError().isEmpty(), qPrintable(store.templatesError()));
    QCOMPARE(wizard->property("selectedTemplateId").toString(), QStringLiteral("memory-hub"));

    // The user picks the Rust template, names the box, and changes its
    // tools and grant.
    const QVariant rust = store.templateFor(QStringLiteral("code-rust"));
    QVERIFY(rust.isValid());
    QVERIFY(QMetaObject::invokeMethod(wizard.get(), "chooseTemplate", Q_ARG(QVariant, rust)));
    wizard->setProperty("boxName", QStringLiteral(" -rust core "));
    wizard->setProperty("boxDescription", QStringLiteral("-- engine work"));
    wizard->setProperty("customMcpTools", QStringList{QStringLiteral("memory_recall"), QStringLiteral("workspace_read"),
                                                       QStringLiteral("workspace_list")});
    wizard->setProperty("customCliTools", QStringList{QStringLiteral("git"), QStringLiteral("rg")});
    wizard->setProperty("customGrant", QStringLiteral("stage-only"));
    wizard->setProperty("hasCustomizedTools", true);
    QVERIFY(wizard->property("canCreate").toBool());

    QSignalSpy created(wizard.get(), SIGNAL(created()));
    QVERIFY(QMetaObject::invokeMethod(wizard.get(), "submit"));
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(drive.busy().isEmpty(), 120000);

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
    QCOMPARE(texts(box[u"mcp_tools"]), (QStringList{QStringLiteral("workspace_list"), QStringLiteral("workspace_read"),
                                                    QStringLiteral("memory_recall")}));
    QCOMPARE(texts(box[u"cli_tools"]), (QStringList{QStringLiteral("git"), QStringLiteral("rg")}));
    QVERIFY(box[u"active"].toBool());
    QCOMPARE(drive.activeBoxId(), box[u"id"].toString());
    QCOMPARE(drive.workspacePath(), box[u"workspace_path"].toString());
  }

  // Return with every MCP tool switched off sends the empty list; the
  // program refuses it, the notice says why, and nothing is made or lost.
  void anEmptyToolListIsRefusedWithTheProgramsReason() {
    DriveModelOptions options = olto_app::testing::realDriveOptions(*root_, home_);
    DriveModel drive(std::move(options));
    BoxesModel boxes(drive);
    BoxesHubStore store;
    store.setModel(&boxes);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport OltoDrive\nNewBoxCreatorView { width: 700 }", QUrl());
    std::unique_ptr<QObject> wizard(component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&drive)},
         {QStringLiteral("store"), QVariant::fromValue<QObject*>(&store)}}));
    QVERIFY2(wizard, qPrintable(component.errorString()));
    store.loadTemplates();
    QTRY_VERIFY_WITH_TIMEOUT(!store.templatesLoading(), 120000);

    wizard->setProperty("boxName", QStringLiteral("toolless"));
    wizard->setProperty("customMcpTools", QStringList{});
    wizard->setProperty("hasCustomizedTools", true);
    QVERIFY(!wizard->property("canCreate").toBool());
    QSignalSpy created(wizard.get(), SIGNAL(created()));
    QVERIFY(QMetaObject::invokeMethod(wizard.get(), "submit"));
    QTRY_VERIFY_WITH_TIMEOUT(!drive.notice().isEmpty() && drive.busy().isEmpty(), 120000);
    QVERIFY(drive.noticeIsError());
    QVERIFY2(drive.notice().contains(QStringLiteral("at least one MCP tool"), Qt::CaseInsensitive), qPrintable(drive.notice()));
    QCOMPARE(created.count(), 0);
    QCOMPARE(wizard->property("boxName").toString(), QStringLiteral("toolless"));
    for (const auto& entry : listed()[u"boxes"].toArray()) {
      QVERIFY(entry[u"name"].toString() != QStringLiteral("toolless"));
    }
  }
};

}  // namespace olto_app

QTEST_MAIN(olto_app::NewBoxWizardProgramTest)
#include "new_box_wizard_program_test.moc"
