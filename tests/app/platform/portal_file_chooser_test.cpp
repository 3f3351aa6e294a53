// The portal's file chooser on a private session bus: a fake
// org.freedesktop.portal.FileChooser answers through the Response signal of
// its request object; without one, the app's own panel is asked instead.

#include "platform/portal_file_chooser.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>
#include <QtTest>

namespace olto_app::platform {

// org.freedesktop.portal.FileChooser on its own connection; keeps what it
// was asked and answers each request with `response` and `uris`.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

 public:
  // The portal's well-known name and object path, with both slots exported as its methods. False
  // means the bus is missing or a registration failed, and the test stops there.
  bool start() {
    return connection_.isConnected() &&
           connection_.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) &&
           connection_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                      QDBusConnection::ExportAllSlots);
  }

  struct Asked {
    QString method;
    QString parentWindow;
    QString title;
    QVariantMap options;
  };
  QList<Asked> asked;
  // Sent as the first argument of Response: 0 stands for a confirmed choice, 1 for a cancelled
  // one. Both this and `uris` are read when the answer goes out, not when the request comes in.
  uint response = 0;
  QStringList uris;

 public slots:
  // QtDBus fills in the trailing QDBusMessage itself; it is not part of the method's D-Bus
  // signature. It is needed here for the caller's unique name.
  QDBusObjectPath SaveFile(const QString& parent, const QString& title, const QVariantMap& options,
                           const QDBusMessage& message) {
    return answer(QStringLiteral("SaveFile"), parent, title, options, message);
  }
  QDBusObjectPath OpenFile(const QString& parent, const QString& title, const QVariantMap& options,
                           const QDBusMessage& message) {
    return answer(QStringLiteral("OpenFile"), parent, title, options, message);
  }

 private:
  // Records the request, schedules the Response signal and returns the request object's path. The
  // path follows the portal's rule: the caller's unique name without its colon and with dots as
  // underscores, then its token. Caller ":1.42" with token "t" gives ".../request/1_42/t", so a
  // client can work out the path and subscribe before it calls.
  QDBusObjectPath answer(const QString& method, const QString& parent, const QString& title,
                         const QVariantMap& options, const QDBusMessage& message) {
    asked.append({method, parent, title, options});
    QString sender = message.service().mid(1);
    sender.replace(u'.', u'_');
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' +
                         options.value(QStringLiteral("handle_token")).toString();
    // The user answers after the call has returned.
    QTimer::singleShot(50, this, [this, path] {
      // `path` is captured by value because the call has long returned when this runs. With `this`
      // as the timer's context, a destroyed portal sends nothing.
      QDBusMessage signal =
          QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
      // The argument types must stay uint and a string-to-variant map, the signature (ua{sv}) of
      // the portal's Response signal.
      signal << response << QVariantMap{{QStringLiteral("uris"), uris}};
      connection_.send(signal);
    });
    return QDBusObjectPath(path);
  }

  // Its own connection gives the fake a unique name different from the chooser's, so the sender in
  // the request path is truly the caller's.
  QDBusConnection connection_ =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
};

class PortalFileChooserTest : public QObject {
  Q_OBJECT

 private:
  // Collects both callbacks of a request: `answers` in order of arrival, with nullopt for a
  // cancel, and how often the portal was reported unavailable.
  struct Outcome {
    QList<std::optional<QString>> answers;
    int unavailable = 0;
  };

 private slots:
  // Stays first: Qt Test runs slots in the order they are declared, so no FakePortal has claimed
  // the portal's name yet, and FakePortal has no step that gives it back.
  void withoutAPortalTheOwnPanelIsAsked() {
    PortalFileChooser chooser(QDBusConnection::sessionBus());
    Outcome outcome;
    chooser.chooseFolder({QStringLiteral("Choose a folder"), {}, {}}, {},
                         [&](std::optional<QString> path) { outcome.answers.append(path); },
                         [&] { ++outcome.unavailable; });
    QTRY_COMPARE_WITH_TIMEOUT(outcome.unavailable, 1, 30000);
    // Exactly one of the two callbacks may fire for a request; here it is the unavailable one.
    QVERIFY(outcome.answers.isEmpty());
  }

  void savesWhereThePortalAnswers() {
    FakePortal portal;
    QVERIFY(portal.start());
    PortalFileChooser chooser(QDBusConnection::sessionBus());
    Outcome outcome;
    const SaveRequest request{QStringLiteral("OltoDrive-2026-12-17.qlb"),
                              {QStringLiteral("Olto Drive backup (*.qlb)")}, QStringLiteral("Save Backup")};
    // The portal speaks in URIs, while the chooser's answer is expected as a plain local path.
    portal.uris = {QStringLiteral("file:///tmp/backups/OltoDrive-2026-12-17.qlb")};
    chooser.chooseSaveFile(request, QStringLiteral("x11:1a00004"),
                           [&](std::optional<QString> path) { outcome.answers.append(path); },
                           [&] { ++outcome.unavailable; });
    QTRY_COMPARE_WITH_TIMEOUT(outcome.answers.size(), 1, 30000);
    QCOMPARE(outcome.answers[0].value_or(QString()), QStringLiteral("/tmp/backups/OltoDrive-2026-12-17.qlb"));
    QCOMPARE(outcome.unavailable, 0);

    // A copy: the second request below grows the list.
    const FakePortal::Asked asked = portal.asked.at(0);
    QCOMPARE(asked.method, QStringLiteral("SaveFile"));
    QCOMPARE(asked.parentWindow, QStringLiteral("x11:1a00004"));
    QCOMPARE(asked.options.value(QStringLiteral("current_name")).toString(), request.suggestedName);
    QCOMPARE(asked.options.value(QStringLiteral("accept_label")).toString(), request.acceptLabel);
    // QtDBus leaves a nested structure as an undecoded QDBusArgument, so its signature is
    // compared: a list of filters, each a name with a list of (kind, pattern) pairs.
    QCOMPARE(asked.options.value(QStringLiteral("filters")).value<QDBusArgument>().currentSignature(),
             QStringLiteral("a(sa(us))"));

    // Cancelled: no answer but "none", and the next request gets its own token.
    portal.response = 1;
    // `portal.uris` still holds the earlier file, so the empty answer below must come from the
    // response code and not from a missing URI.
    chooser.chooseSaveFile(request, {}, [&](std::optional<QString> path) { outcome.answers.append(path); },
                           [&] { ++outcome.unavailable; });
    QTRY_COMPARE_WITH_TIMEOUT(outcome.answers.size(), 2, 30000);
    QVERIFY(!outcome.answers[1].has_value());
    // The token is the last part of the request path. Two requests with the same token would share
    // a path, and a Response to one could be taken for the other's.
    QVERIFY(portal.asked.at(1).options.value(QStringLiteral("handle_token")) !=
            asked.options.value(QStringLiteral("handle_token")));
  }

  void asksForAFolderWithItsTitle() {
    FakePortal portal;
    QVERIFY(portal.start());
    PortalFileChooser chooser(QDBusConnection::sessionBus());
    Outcome outcome;
    portal.uris = {QStringLiteral("file:///tmp/recovered")};
    chooser.chooseFolder({QStringLiteral("Choose a new, empty folder for revision 7"), QStringLiteral("Recover To"),
                          QDir::tempPath()},
                         {}, [&](std::optional<QString> path) { outcome.answers.append(path); },
                         [&] { ++outcome.unavailable; });
    QTRY_COMPARE_WITH_TIMEOUT(outcome.answers.size(), 1, 30000);
    QCOMPARE(outcome.answers[0].value_or(QString()), QStringLiteral("/tmp/recovered"));
    // A reference is enough here, as no further request grows the list.
    const FakePortal::Asked& asked = portal.asked.at(0);
    QCOMPARE(asked.method, QStringLiteral("OpenFile"));
    QCOMPARE(asked.title, QStringLiteral("Choose a new, empty folder for revision 7"));
    // The portal has no method of its own for folders: OpenFile with `directory` set to true picks
    // one.
    QVERIFY(asked.options.value(QStringLiteral("directory")).toBool());
    QCOMPARE(asked.options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("Recover To"));
    // The portal takes the folder as a NUL-terminated byte string, not as text: "/tmp" travels as
    // five bytes.
    QCOMPARE(asked.options.value(QStringLiteral("current_folder")).toByteArray(),
             QFile::encodeName(QDir::tempPath()) + '\0');
  }
};

}  // namespace olto_app::platform

QTEST_MAIN(olto_app::platform::PortalFileChooserTest)
#include "portal_file_chooser_test.moc"
