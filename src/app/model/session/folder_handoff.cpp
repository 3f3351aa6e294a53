#include "model/session/folder_handoff.hpp"

#include <QPointer>

#include "model/session/command_session.hpp"

namespace olto_app {

void openFolderOrOfferPath(const DesktopServices& services, CommandSession& session, const QString& folder,
                           const QString& shown) {
  if (!services.openFolder) {
    return;
  }
  QPointer<CommandSession> asking(&session);
  services.openFolder(folder, [asking, folder, shown] {
    if (asking) {
      asking->copyString(folder,
                         QStringLiteral("No file manager opened ") + shown +
                             QStringLiteral(". Its path is copied: paste it into a file manager or a terminal"),
                         true);
    }
  });
}

}  // namespace olto_app
