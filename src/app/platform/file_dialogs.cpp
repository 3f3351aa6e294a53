#include "platform/file_dialogs.hpp"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QWindow>

namespace olto_app::platform {

namespace {

const QByteArray kSaveSource = R"QML(
import QtQuick.Dialogs
FileDialog { fileMode: FileDialog.SaveFile }
)QML";

const QByteArray kFolderSource = R"QML(
import QtQuick.Dialogs
FolderDialog {}
)QML";

// Hands the dialog's one answer on and removes the dialog with itself.
class PanelAnswerRelay : public QObject {
  Q_OBJECT

 public:
  PanelAnswerRelay(QObject* dialog, PanelAnswer chosen, const char* answerProperty)
      : QObject(dialog), dialog_(dialog), chosen_(std::move(chosen)), answerProperty_(answerProperty) {
    connect(dialog, SIGNAL(accepted()), this, SLOT(accepted()));
    connect(dialog, SIGNAL(rejected()), this, SLOT(rejected()));
  }

 private slots:
  void accepted() {
    const QUrl url = dialog_->property(answerProperty_).toUrl();
    answer(url.isLocalFile() && !url.toLocalFile().isEmpty() ? std::optional(url.toLocalFile()) : std::nullopt);
  }
  void rejected() { answer(std::nullopt); }

 private:
  void answer(std::optional<QString> path) {
    if (chosen_) {
      auto chosen = std::move(chosen_);
      chosen_ = nullptr;
      chosen(std::move(path));
    }
    dialog_->deleteLater();
  }

  QObject* dialog_;
  PanelAnswer chosen_;
  const char* answerProperty_;
};

}  // namespace

FileDialogs::FileDialogs(QQmlEngine& engine, QWindow* window) : engine_(engine), window_(window) {}

QObject* FileDialogs::chooseSaveFile(const SaveRequest& request, PanelAnswer chosen) {
  QObject* dialog = open(kSaveSource, std::move(chosen), "selectedFile");
  if (dialog != nullptr) {
    dialog->setProperty("nameFilters", request.nameFilters);
    dialog->setProperty("acceptLabel", request.acceptLabel);
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(QDir::homePath()));
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(QDir::homePath() + u'/' + request.suggestedName));
    QMetaObject::invokeMethod(dialog, "open");
  }
  return dialog;
}

QObject* FileDialogs::chooseFolder(const FolderRequest& request, PanelAnswer chosen) {
  QObject* dialog = open(kFolderSource, std::move(chosen), "selectedFolder");
  if (dialog != nullptr) {
    if (!request.message.isEmpty()) {
      dialog->setProperty("title", request.message);
    }
    if (!request.acceptLabel.isEmpty()) {
      dialog->setProperty("acceptLabel", request.acceptLabel);
    }
    QMetaObject::invokeMethod(dialog, "open");
  }
  return dialog;
}

QObject* FileDialogs::open(const QByteArray& source, PanelAnswer chosen, const char* answerProperty) {
  QQmlComponent component(&engine_);
  component.setData(source, QUrl(QStringLiteral("qrc:/oltodrive/FileDialogs.qml")));
  QObject* dialog = component.create();
  if (dialog == nullptr) {
    qWarning("file panel unavailable: %s", qPrintable(component.errorString()));
    chosen(std::nullopt);
    return nullptr;
  }
  dialog->setProperty("parentWindow", QVariant::fromValue(window_.data()));
  new PanelAnswerRelay(dialog, std::move(chosen), answerProperty);
  return dialog;
}

}  // namespace olto_app::platform

#include "file_dialogs.moc"
