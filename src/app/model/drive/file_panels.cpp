#include "model/drive/file_panels.hpp"

#include <QPointer>
#include <QUrl>

namespace olto_app {

namespace {

// Calls `done` with what `shown` makes of the chosen path, unless the panel
// was cancelled or the panels are gone.
PanelAnswer answerTo(QObject* context, const QJSValue& done, QString (*shown)(const QString&)) {
  return [context = QPointer<QObject>(context), done, shown](std::optional<QString> chosen) mutable {
    if (context && chosen && !chosen->isEmpty() && done.isCallable()) {
      done.call({QJSValue(shown(*chosen))});
    }
  };
}

}  // namespace

FilePanels::FilePanels(const DesktopServices& services, QObject* parent) : QObject(parent), services_(services) {}

void FilePanels::saveFile(const QString& suggestedName, const QString& extension, const QString& acceptLabel,
                          const QJSValue& done) {
  if (!services_.chooseSaveFile) {
    return;
  }
  const SaveRequest request{suggestedName,
                            {extension.toUpper() + QStringLiteral(" files (*.") + extension + u')'},
                            acceptLabel};
  services_.chooseSaveFile(
      request, answerTo(this, done, [](const QString& path) { return QUrl::fromLocalFile(path).toString(); }));
}

}  // namespace olto_app
