// The fonts a window's texts are laid out in, as the next start loads them
// early: each text font once, read back equal to the text's own.

#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>
#include <memory>

#include "qml/start_fonts.hpp"

namespace olto_app {

class StartFontsTest : public QObject {
  Q_OBJECT

 private slots:
  void eachTextFontOnceAndReadBackEqual() {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
Window {
    Text { objectName: "plain"; text: "a"; font.pixelSize: 12 }
    Text { text: "b"; font.pixelSize: 12 }
    Item { Text { objectName: "bold"; text: "c"; font.pixelSize: 15; font.weight: Font.Bold } }
    Loader { sourceComponent: Text { objectName: "mono"; text: "d"; font.family: "monospace"; font.pixelSize: 11 } }
    TextInput { text: "e"; font.pixelSize: 30 }
}
)",
                      QUrl());
    const std::unique_ptr<QQuickWindow> window{qobject_cast<QQuickWindow*>(component.create())};
    QVERIFY2(window, qPrintable(component.errorString()));

    const QStringList fonts = windowFonts(*window);
    const QStringList names{QStringLiteral("plain"), QStringLiteral("bold"), QStringLiteral("mono")};
    QCOMPARE(fonts.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
      QFont read;
      QVERIFY(read.fromString(fonts[i]));
      QCOMPARE(read, window->findChild<QObject*>(names[i])->property("font").value<QFont>());
    }
  }
};

}  // namespace olto_app

QTEST_MAIN(olto_app::StartFontsTest)
#include "start_fonts_test.moc"
