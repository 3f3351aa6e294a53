// The platform pull-down menu on a real X server: titles with "&" shown as
// written, the screens' dark colours when asked, a choice emitting its key.

#include "qml/platform_menu.hpp"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

namespace olto_app {

// Opens a PlatformMenu light and then dark, and checks the QMenu that Qt reports as the active
// popup, not the object that made it. Text, palette and signal are read from that one popup, which
// has to be gone before the next pass can find its own.
class PlatformMenuTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTitlesAsWrittenInTheScreensColours() {
    for (const bool dark : {false, true}) {
      PlatformMenu menu;
      menu.setProperty("dark", dark);
      menu.setItems({QVariantMap{{QStringLiteral("text"), QStringLiteral("Activity & Guardrails…")},
                                 {QStringLiteral("key"), QStringLiteral("activity")}},
                     QVariantMap{{QStringLiteral("separator"), true}},
                     QVariantMap{{QStringLiteral("text"), QStringLiteral("Quit Olto Drive")},
                                 {QStringLiteral("key"), QStringLiteral("quit")}}});
      menu.popup(nullptr);
      QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr, 20000);
      auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      const QAction* activity = shown->actions().constFirst();
      // A lone "&" marks a shortcut letter for Qt, so an empty mnemonic shows that the one in the
      // title was escaped. iconText() strips such markers and turns "&&" back into "&", which
      // gives the title as written.
      QVERIFY(QKeySequence::mnemonic(activity->text()).isEmpty());
      QCOMPARE(activity->iconText(), QStringLiteral("Activity & Guardrails…"));
      // Lightness runs from 0 to 255, so 128 splits it in half; the light pass must land on the
      // other side of both checks.
      QCOMPARE(shown->palette().color(QPalette::Window).lightness() < 128, dark);
      QCOMPARE(shown->palette().color(QPalette::WindowText).lightness() >= 128, dark);

      QSignalSpy triggered(&menu, &PlatformMenu::triggered);
      shown->actions().constFirst()->trigger();
      QCOMPARE(triggered.count(), 1);
      QCOMPARE(triggered.at(0).at(0).toString(), QStringLiteral("activity"));
      shown->close();
      QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    }
  }
};

}  // namespace olto_app

QTEST_MAIN(olto_app::PlatformMenuTest)
#include "platform_menu_test.moc"
