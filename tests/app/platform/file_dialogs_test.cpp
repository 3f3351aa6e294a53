// The app's own file panels on a real X server: each a window of its own
// over the window that asked, with the suggested name, filters and button
// title and "New Folder", its answer button the default one; a cancel
// answers none, a confirmation the chosen path.

#include "platform/file_dialogs.hpp"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include "qml/main_window.hpp"

// Refers to the statically linked QML plugin by name; without it the linker could drop the plugin
// and the engine would not find its types.
Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

namespace olto_app::platform {

class FileDialogsTest : public QObject {
  Q_OBJECT

 private:
  // The engine and window are shared by all tests, while each test makes its own FileDialogs on
  // top of them.
  QQmlEngine engine_;
  QQuickWindow window_;

 private slots:
  void initTestCase() {
    engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Narrower than the 480 pixels a panel must have, so a panel confined to this window would
    // fail the width check below.
    window_.resize(416, 560);
    window_.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window_));
  }

  void offersTheSuggestedNameAndAnswersOnce() {
    FileDialogs dialogs(engine_, &window_, filePanelSource());
    QList<std::optional<QString>> answers;
    const SaveRequest request{QStringLiteral("OltoDrive-2026-12-17.qlb"), {QStringLiteral("Olto Drive backup (*.qlb)")},
                              QStringLiteral("Save Backup")};
    // The QPointer turns null when the panel is deleted, which is how the tests see that an
    // answered panel does not linger.
    QPointer<QObject> dialog = dialogs.chooseSaveFile(request, [&](std::optional<QString> path) { answers.append(path); });
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("visible").toBool());
    // The panel's root object is itself a window, and its transient parent ties it to the window
    // that asked.
    auto* panel = qobject_cast<QWindow*>(dialog.data());
    QVERIFY(panel != nullptr && panel != &window_);
    QCOMPARE(panel->transientParent(), &window_);
    QVERIFY(panel->width() >= 480 && panel->height() >= 320);
    QCOMPARE(dialog->property("acceptLabel").toString(), QStringLiteral("Save Backup"));
    QCOMPARE(dialog->property("nameFilters").toStringList(), request.nameFilters);
    QCOMPARE(dialog->property("selectedFile").toUrl().fileName(), QStringLiteral("OltoDrive-2026-12-17.qlb"));
    QMetaObject::invokeMethod(dialog, "accept");
    QTRY_COMPARE(answers.size(), 1);
    // The request names no folder, so the panel starts in the home directory and the answer is
    // that path with the suggested name.
    QCOMPARE(answers[0].value_or(QString()), QDir::homePath() + QStringLiteral("/OltoDrive-2026-12-17.qlb"));
    QTRY_VERIFY(dialog.isNull());

    QPointer<QObject> cancelled = dialogs.chooseSaveFile(request, [&](std::optional<QString> path) { answers.append(path); });
    QVERIFY(cancelled);
    QMetaObject::invokeMethod(cancelled, "reject");
    // Exactly two answers after two panels: one more from the accepted panel would show up in this
    // count.
    QTRY_COMPARE(answers.size(), 2);
    QVERIFY(!answers[1].has_value());
    QTRY_VERIFY(cancelled.isNull());
  }

  void asksForAFolderWithItsTitles() {
    FileDialogs dialogs(engine_, &window_, filePanelSource());
    QList<std::optional<QString>> answers;
    // The fields are the message, the button's label and the folder to start in, left empty here.
    const FolderRequest request{QStringLiteral("Choose a new, empty folder for revision 7"),
                                QStringLiteral("Recover To"), QString()};
    QPointer<QObject> dialog = dialogs.chooseFolder(request, [&](std::optional<QString> path) { answers.append(path); });
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("visible").toBool());
    QCOMPARE(dialog->property("title").toString(), request.message);
    QCOMPARE(dialog->property("acceptLabel").toString(), QStringLiteral("Recover To"));
    // Confirming without picking anything in the list still answers with a folder, since the
    // panel's current folder is the choice.
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(QDir::tempPath()));
    QMetaObject::invokeMethod(dialog, "accept");
    QTRY_COMPARE(answers.size(), 1);
    QVERIFY(answers[0].has_value());
    QTRY_VERIFY(dialog.isNull());

    QPointer<QObject> cancelled = dialogs.chooseFolder({}, [&](std::optional<QString> path) { answers.append(path); });
    QVERIFY(cancelled);
    // An empty request opens in the home directory.
    QCOMPARE(cancelled->property("currentFolder").toUrl(), QUrl::fromLocalFile(QDir::homePath()));
    QMetaObject::invokeMethod(cancelled, "reject");
    QTRY_COMPARE(answers.size(), 2);
    QVERIFY(!answers[1].has_value());
  }

  // The answer button is filled where the others are outlined, and Return
  // presses it; "Up" goes to the folder above.
  void answersWithTheDefaultButtonOnReturn() {
    QTemporaryDir root;
    FileDialogs dialogs(engine_, &window_, filePanelSource());
    QList<std::optional<QString>> answers;
    QPointer<QObject> dialog = dialogs.chooseFolder({QStringLiteral("Choose a Workspace Folder"),
                                                     QStringLiteral("Use Workspace"), root.path()},
                                                    [&](std::optional<QString> path) { answers.append(path); });
    QVERIFY(dialog);
    auto* panel = qobject_cast<QWindow*>(dialog.data());
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    auto* answer = dialog->findChild<QObject*>(QStringLiteral("acceptButton"));
    auto* cancel = dialog->findChild<QObject*>(QStringLiteral("cancelButton"));
    QVERIFY(answer != nullptr && cancel != nullptr);
    QCOMPARE(answer->property("text").toString(), QStringLiteral("Use Workspace"));
    QVERIFY(answer->property("primary").toBool());
    QVERIFY(!cancel->property("primary").toBool());
    QVERIFY(answer->property("fill").value<QColor>() != cancel->property("fill").value<QColor>());
    auto* up = dialog->findChild<QObject*>(QStringLiteral("upButton"));
    QVERIFY(up != nullptr && up->property("enabled").toBool());
    // Emits the button's signal directly, so the check does not depend on where the button is laid
    // out.
    QMetaObject::invokeMethod(up, "clicked");
    // For a root of /tmp/x this is /tmp: path() drops the last part of the name.
    const QString above = QFileInfo(root.path()).path();
    QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(above));
    // Key events reach the focused item only in an active window, so the panel has to be activated
    // before Return is sent.
    panel->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(panel));
    QTest::keyClick(panel, Qt::Key_Return);
    QTRY_COMPARE(answers.size(), 1);
    // Return confirms the folder the panel has moved to, not the one it was opened with.
    QCOMPARE(answers[0].value_or(QString()), above);
  }

  // New Folder, a name and Return make the folder and enter it; the next
  // Return presses the default button (in a save panel, with the name it
  // offers) and makes no folder again.
  void returnAfterANewFolderPressesTheDefaultButton() {
    const SaveRequest save{QStringLiteral("OltoDrive-2026-12-17.qlb"), {QStringLiteral("Olto Drive backup (*.qlb)")},
                           QStringLiteral("Save Backup")};
    // The same steps run for a save panel and a folder panel, since both share the New Folder row
    // but answer differently.
    for (const bool saving : {true, false}) {
      QTemporaryDir root;
      FileDialogs dialogs(engine_, &window_, filePanelSource());
      QList<std::optional<QString>> answers;
      const PanelAnswer chosen = [&answers](std::optional<QString> path) { answers.append(path); };
      QPointer<QObject> dialog = saving ? dialogs.chooseSaveFile(save, chosen)
                                        : dialogs.chooseFolder({{}, QStringLiteral("Recover To"), root.path()}, chosen);
      QVERIFY(dialog);
      // A save request carries no folder, so the panel is moved to the temporary one here; the
      // folder panel is already there.
      dialog->setProperty("currentFolder", QUrl::fromLocalFile(root.path()));
      auto* panel = qobject_cast<QWindow*>(dialog.data());
      QVERIFY(QTest::qWaitForWindowExposed(panel));
      panel->requestActivate();
      QVERIFY(QTest::qWaitForWindowActive(panel));
      QVERIFY(QMetaObject::invokeMethod(dialog->findChild<QObject*>(QStringLiteral("newFolderButton")), "clicked"));
      // The offered name is selected: typing replaces it.
      for (const char key : std::string_view("backups")) {
        QTest::keyClick(panel, key);
      }
      QTest::keyClick(panel, Qt::Key_Return);
      const QString made = root.filePath(QStringLiteral("backups"));
      // Waits until the panel has entered the new folder, because the second Return is meant for
      // that state.
      QTRY_COMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(made));
      // The name row must be closed again, or the next Return would go to it and not to the
      // default button.
      QVERIFY(!dialog->findChild<QObject*>(QStringLiteral("newFolderRow"))->property("visible").toBool());
      QTest::keyClick(panel, Qt::Key_Return);
      QTRY_COMPARE(answers.size(), 1);
      // Saving answers root/backups/ plus the suggested file name, choosing a folder answers
      // root/backups itself.
      QCOMPARE(answers[0].value_or(QString()), saving ? made + u'/' + save.suggestedName : made);
      // A second folder would have been made inside the first, as the panel had already entered
      // it.
      QVERIFY(!QFileInfo::exists(made + QStringLiteral("/backups")));
      QTRY_VERIFY(dialog.isNull());
    }
  }

  // A workspace not made yet opens its nearest folder that exists.
  void opensInTheFolderAskedForOrItsNearestOne() {
    QTemporaryDir root;
    FileDialogs dialogs(engine_, &window_, filePanelSource());
    // In the second case neither .quenlatch nor the workspace inside it exists, so the search
    // climbs two levels to the root. A relative path is not resolved against the working
    // directory; it falls back to the home directory.
    const QList<std::pair<QString, QString>> cases = {
        {root.path(), root.path()},
        {root.filePath(QStringLiteral(".quenlatch/workspace")), root.path()},
        {QStringLiteral("relative/folder"), QDir::homePath()},
    };
    for (const auto& [wanted, opened] : cases) {
      QPointer<QObject> dialog = dialogs.chooseFolder({{}, QStringLiteral("Use Workspace"), wanted}, [](auto) {});
      QVERIFY(dialog);
      QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(opened));
      // Each panel is cancelled and gone before the next case opens its own.
      QMetaObject::invokeMethod(dialog, "reject");
      QTRY_VERIFY(dialog.isNull());
    }
  }

  void makesANewFolderAndChoosesIt() {
    QTemporaryDir root;
    FileDialogs dialogs(engine_, &window_, filePanelSource());
    QList<std::optional<QString>> answers;
    QPointer<QObject> dialog = dialogs.chooseFolder({}, [&](std::optional<QString> path) { answers.append(path); });
    QVERIFY(dialog);
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(root.path()));
    // The object the panel uses to make folders, called here directly so that names can be tried
    // without typing them.
    auto* folders = dialog->property("folders").value<QObject*>();
    QVERIFY(folders != nullptr);
    QUrl made;
    // A path that climbs out, the parent itself and an empty name: each must be refused with an
    // empty URL.
    for (const QString& unsafe : {QStringLiteral("../escape"), QStringLiteral(".."), QString()}) {
      // The outer check says only that the method was found and called; whether a folder was made
      // is told by the returned URL.
      QVERIFY(QMetaObject::invokeMethod(folders, "makeFolder", Q_RETURN_ARG(QUrl, made),
                                        Q_ARG(QUrl, QUrl::fromLocalFile(root.path())), Q_ARG(QString, unsafe)));
      QVERIFY2(made.isEmpty(), qPrintable(unsafe));
    }
    // This path lies beside the temporary folder, where "../escape" would have ended up.
    QVERIFY(!QFileInfo::exists(root.path() + QStringLiteral("/../escape")));
    QVERIFY(QMetaObject::invokeMethod(folders, "makeFolder", Q_RETURN_ARG(QUrl, made),
                                      Q_ARG(QUrl, QUrl::fromLocalFile(root.path())), Q_ARG(QString, QStringLiteral("Recovered"))));
    QCOMPARE(made.toLocalFile(), root.path() + QStringLiteral("/Recovered"));
    QVERIFY(QFileInfo(made.toLocalFile()).isDir());
    // makeFolder does not move the panel by itself in this test, so the new folder is entered by
    // hand before confirming.
    dialog->setProperty("currentFolder", made);
    QMetaObject::invokeMethod(dialog, "accept");
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(answers[0].value_or(QString()), made.toLocalFile());
  }
};

}  // namespace olto_app::platform

// The panels are real windows, so this needs a GUI application and a display.
QTEST_MAIN(olto_app::platform::FileDialogsTest)
#include "file_dialogs_test.moc"
