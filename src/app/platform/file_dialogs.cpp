/*
 * Makes a QML panel for each save or folder request, sets it up, opens it and passes back the
 * chosen local path, or nothing on cancel. Both requests share one construction step, which
 * attaches the folder helper and the answer relay as children of the panel, so they go away with
 * it. The caller's callback runs from the panel's signals, or at once when no panel could be made.
 */
#include "platform/file_dialogs.hpp"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QWindow>

namespace olto_app::platform {

namespace {

// Makes the panel's new folders; a name is one path component, never a path.
class FolderMaker : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  Q_INVOKABLE QUrl makeFolder(const QUrl& folder, const QString& name) const {
    // Refusing a slash and the dot names keeps the new folder directly inside `folder`: "a/b" and
    // ".." return an empty URL. So does a name that already exists, because mkdir fails on it.
    if (!folder.isLocalFile() || name.isEmpty() || name == u"." || name == u".." || name.contains(u'/')) {
      return {};
    }
    QDir parent(folder.toLocalFile());
    if (!parent.mkdir(name)) return {};
    return QUrl::fromLocalFile(parent.filePath(name));
  }
};

// Hands the panel's one answer on and removes the panel with itself.
class PanelAnswerRelay : public QObject {
  Q_OBJECT

 public:
  PanelAnswerRelay(QObject* panel, PanelAnswer chosen, const char* answerProperty)
      : QObject(panel), panel_(panel), chosen_(std::move(chosen)), answerProperty_(answerProperty) {
    // The panel is known here only as a QObject made from QML, so its signals are connected by
    // name.
    connect(panel, SIGNAL(accepted()), this, SLOT(accepted()));
    connect(panel, SIGNAL(rejected()), this, SLOT(rejected()));
  }

 private slots:
  void accepted() {
    const QUrl url = panel_->property(answerProperty_).toUrl();
    answer(url.isLocalFile() && !url.toLocalFile().isEmpty() ? std::optional(url.toLocalFile()) : std::nullopt);
  }
  void rejected() { answer(std::nullopt); }

 private:
  void answer(std::optional<QString> path) {
    if (chosen_) {
      // The callback is emptied before it runs, so a second signal, even one raised from inside
      // it, finds nothing to call.
      auto chosen = std::move(chosen_);
      chosen_ = nullptr;
      chosen(std::move(path));
    }
    panel_->deleteLater();
  }

  QObject* panel_;
  PanelAnswer chosen_;
  // Points to a string literal, so it outlives the relay.
  const char* answerProperty_;
};

}  // namespace

QString panelStartFolder(const QString& wanted) {
  if (wanted.isEmpty() || !QDir::isAbsolutePath(wanted)) return QDir::homePath();
  QString folder = QDir::cleanPath(wanted);
  // Climbs one level at a time: with only /home/u present, /home/u/a/b is tried, then /home/u/a,
  // then /home/u. The root is its own parent, which ends the loop.
  while (!QFileInfo(folder).isDir()) {
    const QString parent = QFileInfo(folder).path();
    if (parent == folder) return QDir::homePath();
    folder = parent;
  }
  return folder;
}

FileDialogs::FileDialogs(QQmlEngine& engine, QWindow* window, QUrl panel)
    : engine_(engine), window_(window), panel_(std::move(panel)) {}

QWindow* FileDialogs::askingWindow() const {
  // A panel asked for from a window over the main one (Activity) belongs to that window.
  QWindow* focused = QGuiApplication::focusWindow();
  return focused != nullptr ? focused : window_.data();
}

QObject* FileDialogs::chooseSaveFile(const SaveRequest& request, PanelAnswer chosen) {
  QObject* panel = open(std::move(chosen), "selectedFile");
  if (panel != nullptr) {
    panel->setProperty("saving", true);
    panel->setProperty("title", request.acceptLabel);
    panel->setProperty("nameFilters", request.nameFilters);
    panel->setProperty("acceptLabel", request.acceptLabel);
    panel->setProperty("selectedFile", QUrl::fromLocalFile(QDir::homePath() + u'/' + request.suggestedName));
    QMetaObject::invokeMethod(panel, "open");
  }
  return panel;
}

QObject* FileDialogs::chooseFolder(const FolderRequest& request, PanelAnswer chosen) {
  QObject* panel = open(std::move(chosen), "selectedFolder");
  if (panel != nullptr) {
    panel->setProperty("title", request.message.isEmpty() ? QObject::tr("Choose a Folder") : request.message);
    if (!request.acceptLabel.isEmpty()) {
      panel->setProperty("acceptLabel", request.acceptLabel);
    }
    panel->setProperty("currentFolder", QUrl::fromLocalFile(panelStartFolder(request.startFolder)));
    QMetaObject::invokeMethod(panel, "open");
  }
  return panel;
}

QObject* FileDialogs::open(PanelAnswer chosen, const char* answerProperty) {
  QQmlComponent component(&engine_, panel_);
  QObject* panel = component.create();
  auto* window = qobject_cast<QWindow*>(panel);
  // The panel has to be a window to get a transient parent; a component that fails to load or has
  // another root type is answered with nothing.
  if (window == nullptr) {
    qWarning("file panel unavailable: %s", qPrintable(component.errorString()));
    delete panel;
    chosen(std::nullopt);
    return nullptr;
  }
  window->setTransientParent(askingWindow());
  panel->setProperty("folders", QVariant::fromValue<QObject*>(new FolderMaker(panel)));
  new PanelAnswerRelay(panel, std::move(chosen), answerProperty);
  return panel;
}

}  // namespace olto_app::platform

#include "file_dialogs.moc"
