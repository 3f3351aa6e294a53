/*
 * Finds out whether the desktop prefers dark by asking sources in turn: the environment, the
 * settings portal, gsettings and the palette. The first that answers wins, and an empty optional
 * means no answer, which is distinct from light. askEarly starts the slow questions ahead and
 * parks them in two shared pointers; the first constructor that needs them takes them over and
 * waits only for what remains. Only with the portal as the source does a later change on the
 * desktop reach setDark and its signal.
 */
#include "platform/color_scheme.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QPointer>
#include <QStandardPaths>
#include <memory>
#include <optional>

namespace olto_app {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
// A portal that does not answer quickly is taken as absent: the window must not wait.
constexpr int kPortalTimeoutMs = 500;
// Also bounds the wait after a kill, so an unresponsive gsettings can cost two such waits.
constexpr int kGsettingsTimeoutMs = 1000;

// Read answers a variant holding the value's variant (older portals wrap once more).
QVariant unwrapped(QVariant value) {
  // A reply of variant(variant(1)) comes out as 1, however many layers there are.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

std::optional<bool> fromEnvironment() {
  const QString forced = qEnvironmentVariable("OLTODRIVE_COLOR_SCHEME").trimmed().toLower();
  if (forced == QLatin1String("dark")) return true;
  if (forced == QLatin1String("light")) return false;
  return std::nullopt;
}

// The answers asked for early (ColorScheme::askEarly), owned by the
// application object until the first ColorScheme takes them.
QPointer<QDBusPendingCallWatcher>& earlyPortalAnswer() {
  // Null again once the taker deletes the object, so a later ColorScheme asks afresh.
  static QPointer<QDBusPendingCallWatcher> answer;
  return answer;
}
QPointer<QProcess>& earlyGsettingsAnswer() {
  static QPointer<QProcess> answer;
  return answer;
}

QDBusMessage portalRead() {
  auto call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                             QStringLiteral("Read"));
  call << kAppearance << kColorScheme;
  return call;
}

std::optional<bool> portalAnswer(const QDBusMessage& reply) {
  // An error reply is no answer, so the next source is tried; a reply of 0 is an answer and means
  // light.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return std::nullopt;
  }
  return portalValueIsDark(reply.arguments().constFirst());
}

std::optional<bool> fromPortal() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  // Deleting the watcher here also detaches it from the application object. The wait is bounded by
  // the timeout given to the asynchronous call.
  if (const std::unique_ptr<QDBusPendingCallWatcher> early{earlyPortalAnswer().data()}) {
    early->waitForFinished();
    return portalAnswer(early->reply());
  }
  return portalAnswer(bus.call(portalRead(), QDBus::Block, kPortalTimeoutMs));
}

std::unique_ptr<QProcess> startGsettings() {
  const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
  if (gsettings.isEmpty()) return nullptr;
  auto process = std::make_unique<QProcess>();
  process->setStandardInputFile(QProcess::nullDevice());
  process->start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                             kColorScheme});
  return process;
}

std::optional<bool> fromGsettings() {
  std::unique_ptr<QProcess> process{earlyGsettingsAnswer().data()};
  if (!process) process = startGsettings();
  if (!process) return std::nullopt;
  // An early question may have been answered while events ran.
  const bool finished = process->state() == QProcess::NotRunning || process->waitForFinished(kGsettingsTimeoutMs);
  // A failed start also leaves the process not running, so finished alone does not prove an
  // answer.
  if (!finished || process->error() == QProcess::FailedToStart || process->exitStatus() != QProcess::NormalExit ||
      process->exitCode() != 0) {
    process->kill();
    process->waitForFinished(kGsettingsTimeoutMs);
    return std::nullopt;
  }
  // The output is a quoted word such as 'prefer-dark', so it is searched, not compared; other
  // values mean light, and the palette is not asked.
  return QString::fromUtf8(process->readAllStandardOutput()).contains(QLatin1String("prefer-dark"));
}

void askGsettingsEarly() {
  if (std::unique_ptr<QProcess> process = startGsettings()) {
    // The parent deletes the process if no ColorScheme ever takes it.
    process->setParent(QCoreApplication::instance());
    earlyGsettingsAnswer() = process.release();
  }
}

bool fromPalette() {
  // Lightness runs from 0 to 255: #202020 gives 32 and is dark, #f0f0f0 gives 240 and is light.
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace

bool portalValueIsDark(const QVariant& value) {
  // A value that does not convert to a number gives 0 and so counts as light.
  return unwrapped(value).toUInt() == 1;
}

void ColorScheme::askEarly() {
  // Tests for a forced value, not for dark: light too makes the questions needless.
  if (fromEnvironment()) return;
  auto bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    auto* answer =
        new QDBusPendingCallWatcher(bus.asyncCall(portalRead(), kPortalTimeoutMs), QCoreApplication::instance());
    earlyPortalAnswer() = answer;
    // Without a portal, gsettings is asked while the window still loads.
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, answer, [answer] {
      if (!portalAnswer(answer->reply()) && !earlyGsettingsAnswer()) {
        askGsettingsEarly();
      }
    });
    return;
  }
  askGsettingsEarly();
}

ColorScheme::ColorScheme(QObject* parent) : QObject(parent) {
  if (const auto forced = fromEnvironment()) {
    dark_ = *forced;
    source_ = QStringLiteral("environment");
    return;
  }
  if (const auto portal = fromPortal()) {
    dark_ = *portal;
    source_ = QStringLiteral("portal");
    // The slot is looked up by name at run time, so its signature must go on matching the signal's
    // two strings and variant.
    QDBusConnection::sessionBus().connect(
        kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(settingChanged(QString, QString, QDBusVariant)));
    return;
  }
  if (const auto gsettings = fromGsettings()) {
    dark_ = *gsettings;
    source_ = QStringLiteral("gsettings");
    return;
  }
  dark_ = fromPalette();
  source_ = QStringLiteral("palette");
}

void ColorScheme::settingChanged(const QString& group, const QString& key,
                                 const QDBusVariant& value) {
  if (group == kAppearance && key == kColorScheme) {
    setDark(portalValueIsDark(value.variant()));
  }
}

void ColorScheme::setDark(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  emit darkChanged();
}

}  // namespace olto_app
