// The save panel on a real X server: QtQuick.Dialogs' FileDialog over a
// window, with the suggested name, filters and button title; a cancel
// answers none, a confirmation the chosen file's path.

#include "platform/save_dialog.hpp"

#include <QDir>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

namespace olto_app::platform {

// Drives the dialog through its QML property and method names, since only a QObject comes back
// from choose(). The engine and window are shared by the whole test object.
class SaveDialogTest : public QObject {
  Q_OBJECT

 private:
  QQmlEngine engine_;
  QQuickWindow window_;

 private slots:
  // Qt Test runs this once before the tests. The dialog needs a window that is really on screen as
  // its parent.
  void initTestCase() {
    window_.resize(416, 560);
    window_.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window_));
  }

  void offersTheSuggestedNameAndAnswersOnce() {
    SaveDialog dialogs(engine_, &window_);
    QList<std::optional<QString>> answers;
    const SaveRequest request{QStringLiteral("OltoDrive-2026-12-17.qlb"), {QStringLiteral("Olto Drive backup (*.qlb)")},
                              QStringLiteral("Save Backup")};
    // A QPointer turns null when its object is deleted, which is how the test sees that the dialog
    // is gone after its answer.
    QPointer<QObject> dialog = dialogs.choose(request, [&](std::optional<QString> path) { answers.append(path); });
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("visible").toBool());
    QCOMPARE(dialog->property("acceptLabel").toString(), QStringLiteral("Save Backup"));
    QCOMPARE(dialog->property("nameFilters").toStringList(), request.nameFilters);
    QCOMPARE(dialog->property("selectedFile").toUrl().fileName(), QStringLiteral("OltoDrive-2026-12-17.qlb"));
    // Called by name, as a user's confirmation would end the dialog.
    QMetaObject::invokeMethod(dialog, "accept");
    QTRY_COMPARE(answers.size(), 1);
    // The request names no folder, so the suggested name is expected in the home directory.
    QCOMPARE(answers[0].value_or(QString()), QDir::homePath() + QStringLiteral("/OltoDrive-2026-12-17.qlb"));
    QTRY_VERIFY(dialog.isNull());

    // A second dialog from the same SaveDialog: it must work after the first is gone and add
    // exactly one more answer, an empty one.
    QPointer<QObject> cancelled = dialogs.choose(request, [&](std::optional<QString> path) { answers.append(path); });
    QVERIFY(cancelled);
    QMetaObject::invokeMethod(cancelled, "reject");
    QTRY_COMPARE(answers.size(), 2);
    QVERIFY(!answers[1].has_value());
    QTRY_VERIFY(cancelled.isNull());
  }
};

}  // namespace olto_app::platform

QTEST_MAIN(olto_app::platform::SaveDialogTest)
#include "save_dialog_test.moc"
