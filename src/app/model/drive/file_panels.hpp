#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>

#include "model/support/desktop_services.hpp"

namespace olto_app {

// The desktop's file panels for the screens: the same service the models
// use (DesktopServices), called from QML with a function for the answer.
// Nothing is called back when the user cancels; screens under test are
// given a stand-in with the same call.
class FilePanels : public QObject {
  Q_OBJECT

 public:
  explicit FilePanels(const DesktopServices& services, QObject* parent = nullptr);

  // A save panel offering `suggestedName`, filtered to `extension`; `done`
  // gets the chosen file's URL as text.
  Q_INVOKABLE void saveFile(const QString& suggestedName, const QString& extension, const QString& acceptLabel,
                            const QJSValue& done);

 private:
  const DesktopServices& services_;
};

}  // namespace olto_app
