#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QObject>
#include <QString>
#include <QUrl>

namespace olto_app {

// A folder panel: directories only, new folders allowed.
struct FolderPanel {
  QString message;
  QString acceptLabel;
};
// Where the chosen folder goes: none when the panel was cancelled.
using FolderChosen = std::function<void(const std::optional<QString>& folder)>;
// Shows a folder panel; the model's actions take one of these, tests their own.
using FolderChooser = std::function<void(const FolderPanel& panel, FolderChosen chosen)>;

// The desktop's folder panels, shown by the screens (QtQuick.Dialogs): a
// request goes out as `folderRequested`, the screen answers it by its number.
class FolderPanels : public QObject {
  Q_OBJECT

 public:
  explicit FolderPanels(QObject* parent = nullptr) : QObject(parent) {}

  void choose(const FolderPanel& panel, FolderChosen chosen);

  // The folder the user chose (a local file URL).
  Q_INVOKABLE void answer(int request, const QUrl& folder);
  Q_INVOKABLE void cancel(int request);

 signals:
  void folderRequested(int request, const QString& message, const QString& acceptLabel);

 private:
  void settle(int request, const std::optional<QString>& folder);

  std::map<int, FolderChosen> waiting_;
  int nextRequest_ = 0;
};

}  // namespace olto_app
