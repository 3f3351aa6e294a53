/*
 * Creates a QtQuick save dialog from inline QML for each request, fills in its properties,
 * attaches an answer object and opens it. The answer object is a child of the dialog; on
 * acceptance or rejection it runs the callback once and has the dialog deleted. If the dialog
 * cannot be created, the callback gets nothing at once.
 */
#include "platform/save_dialog.hpp"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QWindow>

namespace olto_app::platform {

namespace {

const QByteArray kDialogSource = R"QML(
import QtQuick.Dialogs
FileDialog { fileMode: FileDialog.SaveFile }
)QML";

// Hands the dialog's one answer on and removes the dialog with itself.
class SaveAnswer : public QObject {
  Q_OBJECT

 public:
  SaveAnswer(QObject* dialog, std::function<void(std::optional<QString>)> chosen)
      : QObject(dialog), dialog_(dialog), chosen_(std::move(chosen)) {
    connect(dialog, SIGNAL(accepted()), this, SLOT(accepted()));
    connect(dialog, SIGNAL(rejected()), this, SLOT(rejected()));
  }

 private slots:
  // The property is read on acceptance, so it holds the user's final choice and not the suggestion
  // set before opening.
  void accepted() { answer(dialog_->property("selectedFile").toUrl().toLocalFile()); }
  void rejected() { answer(std::nullopt); }

 private:
  void answer(std::optional<QString> path) {
    if (chosen_) {
      auto chosen = std::move(chosen_);
      // A moved-from std::function has no guaranteed state, so it is emptied explicitly; a
      // repeated signal then skips the call.
      chosen_ = nullptr;
      chosen(std::move(path));
    }
    dialog_->deleteLater();
  }

  QObject* dialog_;
  std::function<void(std::optional<QString>)> chosen_;
};

}  // namespace

SaveDialog::SaveDialog(QQmlEngine& engine, QWindow* window) : engine_(engine), window_(window) {}

QObject* SaveDialog::choose(const SaveRequest& request, std::function<void(std::optional<QString>)> chosen) {
  QQmlComponent component(&engine_);
  component.setData(kDialogSource, QUrl(QStringLiteral("qrc:/oltodrive/SaveDialog.qml")));
  QObject* dialog = component.create();
  if (dialog == nullptr) {
    qWarning("save panel unavailable: %s", qPrintable(component.errorString()));
    chosen(std::nullopt);
    return nullptr;
  }
  const QUrl folder = QUrl::fromLocalFile(QDir::homePath());
  // Null if the window is gone by now, since the pointer is guarded.
  dialog->setProperty("parentWindow", QVariant::fromValue(window_.data()));
  dialog->setProperty("nameFilters", request.nameFilters);
  dialog->setProperty("acceptLabel", request.acceptLabel);
  dialog->setProperty("currentFolder", folder);
  dialog->setProperty("selectedFile", QUrl::fromLocalFile(QDir::homePath() + u'/' + request.suggestedName));
  // Attached before opening, so that no answer is missed.
  new SaveAnswer(dialog, std::move(chosen));
  QMetaObject::invokeMethod(dialog, "open");
  return dialog;
}

}  // namespace olto_app::platform

#include "save_dialog.moc"
