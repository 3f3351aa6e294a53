/*
 * Turns a screen's request for a save location into a call on the desktop service, and the answer
 * into a signal that carries the same purpose.
 */
#include "model/drive/file_panels.hpp"

#include <QPointer>
#include <QUrl>

namespace olto_app {

FilePanels::FilePanels(const DesktopServices& services, QObject* parent) : QObject(parent), services_(services) {}

void FilePanels::saveFile(const QString& purpose, const QString& suggestedName, const QString& extension,
                          const QString& acceptLabel) {
  // A desktop without a save panel leaves this function empty, and calling an empty std::function
  // would throw.
  if (!services_.chooseSaveFile) {
    return;
  }
  // The extension comes without its dot: "zip" makes the filter "ZIP files (*.zip)".
  const SaveRequest request{suggestedName,
                            {extension.toUpper() + QStringLiteral(" files (*.") + extension + u')'},
                            acceptLabel};
  // The callback can outlive this object, so it holds a guarded pointer that turns null when the
  // panels are destroyed.
  services_.chooseSaveFile(request, [panels = QPointer<FilePanels>(this), purpose](std::optional<QString> chosen) {
    if (panels && chosen && !chosen->isEmpty()) {
      emit panels->fileChosen(purpose, QUrl::fromLocalFile(*chosen).toString());
    }
  });
}

}  // namespace olto_app
