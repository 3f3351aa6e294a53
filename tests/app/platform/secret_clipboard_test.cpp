// The clipboard for secrets on a real X server: the password-manager hint,
// the clearing after a while, and what the user copied since left alone.

#include "platform/secret_clipboard.hpp"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QtTest>

namespace olto_app::platform {

using namespace std::chrono_literals;

class SecretClipboardTest : public QObject {
  Q_OBJECT

  static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
  // An empty result means either no clipboard data or no such format; a null mimeData() must not
  // be dereferenced.
  static QByteArray hint() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data ? data->data(QStringLiteral("x-kde-passwordManagerHint")) : QByteArray();
  }

 private slots:
  void aSecretCarriesTheHintAndIsCleared() {
    SecretClipboard clipboard(300ms);
    clipboard.copy(QStringLiteral("qlrk-secret"), true);
    QCOMPARE(clipboardText(), QStringLiteral("qlrk-secret"));
    QCOMPARE(hint(), QByteArray("secret"));
    // The lifetime is 300 ms; the macro polls until the text is gone, so no exact moment is
    // assumed.
    QTRY_COMPARE(clipboardText(), QString());
  }

  void whatTheUserCopiedSinceStays() {
    SecretClipboard clipboard(300ms);
    clipboard.copy(QStringLiteral("qlrk-secret"), true);
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));
    // 700 ms lies well beyond the 300 ms lifetime, so a clearing that ignored the new content
    // would have struck by now.
    QTest::qWait(700);
    QCOMPARE(clipboardText(), QStringLiteral("the user's own"));
  }

  void anOrdinaryTextStays() {
    SecretClipboard clipboard(300ms);
    clipboard.copy(QStringLiteral("qlrk-secret"), true);
    // Replaces the secret while its clearing is still pending. The new text must neither inherit
    // the hint nor be wiped when the secret's time is up.
    clipboard.copy(QStringLiteral("ABCD-EFGH"), false);
    QCOMPARE(hint(), QByteArray());
    QTest::qWait(700);
    QCOMPARE(clipboardText(), QStringLiteral("ABCD-EFGH"));
  }
};

}  // namespace olto_app::platform

// The clipboard belongs to the GUI application object, so the guiless main would not do.
QTEST_MAIN(olto_app::platform::SecretClipboardTest)
#include "secret_clipboard_test.moc"
