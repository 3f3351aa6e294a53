#pragma once

#include <QObject>
#include <QString>

#include "model/support/desktop_services.hpp"

namespace olto_app {

// The desktop's file panels for the screens: the same service the models
// use (DesktopServices). A chosen file comes back through fileChosen with
// the purpose the screen asked with; nothing comes when the user cancels.
class FilePanels : public QObject {
  Q_OBJECT

 public:
  explicit FilePanels(const DesktopServices& services, QObject* parent = nullptr);

  // A save panel offering `suggestedName`, filtered to `extension`.
  Q_INVOKABLE void saveFile(const QString& purpose, const QString& suggestedName, const QString& extension,
                            const QString& acceptLabel);

 signals:
  // The chosen file's URL as text.
  void fileChosen(const QString& purpose, const QString& fileUrl);

 private:
  const DesktopServices& services_;
};

}  // namespace olto_app
