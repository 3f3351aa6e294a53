// The theme's singletons load in a fresh engine, as at the app's start,
// without a word from the QML loader: a cycle between two of them is
// reported on every start.

#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

namespace olto_app {

class ThemeLoadingTest : public QObject {
  Q_OBJECT

 private slots:
  void theThemeLoadsWithoutAWarning() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "import OltoDrive\n"
                      "QtObject {\n"
                      "  property color ink: Brand.ink\n"
                      "  property font body: Type.body\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/theme_loading_test.qml")));
    const std::unique_ptr<QObject> made(component.create());
    QVERIFY2(made, qPrintable(component.errorString()));
    QCOMPARE(made->property("body").value<QFont>().pixelSize(), 12);
    QVERIFY(made->property("ink").value<QColor>().isValid());
  }
};

}  // namespace olto_app

QTEST_MAIN(olto_app::ThemeLoadingTest)
#include "theme_loading_test.moc"
