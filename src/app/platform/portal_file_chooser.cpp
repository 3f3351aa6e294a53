/*
 * Sends save and folder requests to the desktop portal over D-Bus and turns its Response signal
 * into one local path or nothing. Both requests build an option map and go through a common step,
 * which creates a request object, subscribes to the expected response path and only then makes the
 * call. The call's reply confirms or corrects that path, or shows that the call failed, in which
 * case `unavailable` runs and `chosen` does not. The request object deletes itself after the
 * response and is deleted after a failure.
 */
#include "platform/portal_file_chooser.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>
#include <QWindow>
#include <memory>

#include "platform/file_dialogs.hpp"

namespace olto_app::platform {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kChooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// One glob pattern of a portal name filter (kind 0 is a glob).
struct PortalPattern {
  uint kind = 0;
  QString glob;
};

// One of the portal's name filters: "JSON" with its patterns.
struct PortalFilter {
  QString name;
  QList<PortalPattern> patterns;
};
using PortalFilters = QList<PortalFilter>;

// Writes the D-Bus structure (us). The field order is the wire format, and the reading operator
// has to match it.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalPattern& pattern) {
  argument.beginStructure();
  argument << pattern.kind << pattern.glob;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalPattern& pattern) {
  argument.beginStructure();
  argument >> pattern.kind >> pattern.glob;
  argument.endStructure();
  return argument;
}

// Writes (sa(us)): the filter's name, then its array of patterns, each through the operator above.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilter& filter) {
  argument.beginStructure();
  argument << filter.name << filter.patterns;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilter& filter) {
  argument.beginStructure();
  argument >> filter.name >> filter.patterns;
  argument.endStructure();
  return argument;
}

}  // namespace

}  // namespace olto_app::platform

// The macro has to stand outside the namespace, which is why the namespace is closed and opened
// again around it.
Q_DECLARE_METATYPE(olto_app::platform::PortalPattern)
Q_DECLARE_METATYPE(olto_app::platform::PortalFilter)

namespace olto_app::platform {

namespace {

// "Olto Drive backup (*.qlb)" becomes the name and its patterns.
PortalFilters portalFilters(const QStringList& nameFilters) {
  // Captures the text before the last parentheses and the patterns within them: "Images (*.png
  // *.jpg)" gives the name "Images" and two globs.
  static const QRegularExpression shape(QStringLiteral(R"(^\s*(.*?)\s*\(([^()]*)\)\s*$)"));
  PortalFilters filters;
  for (const QString& nameFilter : nameFilters) {
    const auto match = shape.match(nameFilter);
    // A filter that does not end in a list in parentheses is left out.
    if (!match.hasMatch()) continue;
    PortalFilter filter{match.captured(1), {}};
    for (const QString& pattern : match.captured(2).split(u' ', Qt::SkipEmptyParts)) {
      filter.patterns.append({0U, pattern});
    }
    filters.append(filter);
  }
  return filters;
}

// The portal takes folders as NUL-terminated bytes.
QByteArray portalFolder(const QString& folder) { return QFile::encodeName(folder) + '\0'; }

// The first chosen local file of a Response's results.
std::optional<QString> chosenPath(uint response, const QVariantMap& results) {
  // 0 means the user confirmed; other codes mean the request was cancelled or ended otherwise.
  if (response != 0) return std::nullopt;
  const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
  if (uris.isEmpty()) return std::nullopt;
  // Just the first URI counts, and a remote one is treated as no choice.
  const QUrl url(uris.constFirst());
  if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return std::nullopt;
  return url.toLocalFile();
}

// Waits for one request's Response and hands its answer on once.
class PortalRequest : public QObject {
  Q_OBJECT

 public:
  PortalRequest(QDBusConnection bus, PanelAnswer chosen) : bus_(std::move(bus)), chosen_(std::move(chosen)) {}

  bool listen(const QString& path) {
    // When the portal uses the predicted path, the subscription made before the call stays as it
    // is.
    if (path == path_) return true;
    if (!path_.isEmpty()) forget();
    path_ = path;
    return bus_.connect(kPortalService, path_, kRequestInterface, QStringLiteral("Response"), this,
                        SLOT(respond(uint, QVariantMap)));
  }

  void forget() {
    bus_.disconnect(kPortalService, path_, kRequestInterface, QStringLiteral("Response"), this,
                    SLOT(respond(uint, QVariantMap)));
  }

 public slots:
  void respond(uint response, const QVariantMap& results) {
    // The subscription ends first and the callback is swapped out before it runs, so an answer is
    // handed on once.
    forget();
    if (auto chosen = std::exchange(chosen_, nullptr)) chosen(chosenPath(response, results));
    deleteLater();
  }

 private:
  QDBusConnection bus_;
  PanelAnswer chosen_;
  QString path_;
};

}  // namespace

PortalFileChooser::PortalFileChooser(QDBusConnection bus) : bus_(std::move(bus)) {
  // The inner types are registered too, since QtDBus has to know each level to marshal a filter
  // list inside a variant.
  qDBusRegisterMetaType<PortalPattern>();
  qDBusRegisterMetaType<QList<PortalPattern>>();
  qDBusRegisterMetaType<PortalFilter>();
  qDBusRegisterMetaType<PortalFilters>();
}

void PortalFileChooser::chooseSaveFile(const SaveRequest& request, const QString& parentWindow, PanelAnswer chosen,
                                       std::function<void()> unavailable) {
  QVariantMap options{{QStringLiteral("current_name"), request.suggestedName},
                      {QStringLiteral("current_folder"), portalFolder(QDir::homePath())}};
  if (!request.acceptLabel.isEmpty()) options.insert(QStringLiteral("accept_label"), request.acceptLabel);
  if (const PortalFilters filters = portalFilters(request.nameFilters); !filters.isEmpty()) {
    // Sent only when at least one filter could be parsed, since constFirst needs a non-empty list;
    // the first filter is the one preselected.
    options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
    options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.constFirst()));
  }
  ask(QStringLiteral("SaveFile"), request.acceptLabel, std::move(options), parentWindow, std::move(chosen),
      std::move(unavailable));
}

void PortalFileChooser::chooseFolder(const FolderRequest& request, const QString& parentWindow, PanelAnswer chosen,
                                     std::function<void()> unavailable) {
  // The portal's OpenFile method asks for a folder instead of a file when `directory` is set.
  QVariantMap options{{QStringLiteral("directory"), true},
                      {QStringLiteral("current_folder"), portalFolder(panelStartFolder(request.startFolder))}};
  if (!request.acceptLabel.isEmpty()) options.insert(QStringLiteral("accept_label"), request.acceptLabel);
  ask(QStringLiteral("OpenFile"), request.message, std::move(options), parentWindow, std::move(chosen),
      std::move(unavailable));
}

void PortalFileChooser::ask(const QString& method, const QString& title, QVariantMap options,
                            const QString& parentWindow, PanelAnswer chosen, std::function<void()> unavailable) {
  if (!bus_.isConnected()) {
    unavailable();
    return;
  }
  // Listening on the request's path before asking, so a quick answer is not missed.
  const QString token = QStringLiteral("oltodrive%1").arg(++nextToken_);
  // The portal builds the request path from the caller's unique name, without its colon and with
  // dots as underscores: ":1.42" and the first token give a path ending in
  // /request/1_42/oltodrive1.
  QString sender = bus_.baseService().mid(1);
  sender.replace(u'.', u'_');
  auto* request = new PortalRequest(bus_, std::move(chosen));
  request->listen(kPortalPath + QStringLiteral("/request/") + sender + u'/' + token);
  // This has to be the token in the path subscribed to above, or a quick answer would come on
  // another path and be missed.
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("modal"), true);

  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kChooserInterface, method);
  call << parentWindow << title << options;
  // A child of the request, so a Response that ends the request before the reply takes the watcher
  // with it.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), request);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request,
                   [request, unavailable = std::move(unavailable)](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     const QDBusMessage reply = finished->reply();
                     // A failed call brings no Response, so the request is dropped here. Deletion
                     // is deferred, so both objects outlast this handler.
                     if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                       request->forget();
                       request->deleteLater();
                       unavailable();
                       return;
                     }
                     // Older portals choose their own path.
                     request->listen(reply.arguments().constFirst().value<QDBusObjectPath>().path());
                   });
}

QString portalWindowHandle(const QWindow* window) {
  if (window == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return {};
  // The id is written in hexadecimal without a 0x: 27262980 becomes "x11:1a00004".
  return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

}  // namespace olto_app::platform

#include "portal_file_chooser.moc"
