/*
 * Hands a path to the desktop's openers together with a fallback that copies the path and shows an
 * error notice through the session. Both functions build that fallback with offerPath; when it
 * runs is up to the opener.
 */
#include "model/session/folder_handoff.hpp"

#include <QPointer>

#include "model/session/command_session.hpp"

namespace olto_app {

namespace {

// What tells the user, once nothing took `path`, what they can do with it.
std::function<void()> offerPath(CommandSession& session, const QString& path, const QString& notice) {
  // The fallback may run after this call has returned, so it holds its own copies of the texts and
  // does nothing once the session is destroyed.
  QPointer<CommandSession> asking(&session);
  return [asking, path, notice] {
    if (asking) {
      asking->copyString(path, notice, true);
    }
  };
}

}  // namespace

void openFolderOrOfferPath(const DesktopServices& services, CommandSession& session, const QString& folder,
                           const QString& shown) {
  // With no opener set nothing happens at all: no notice, and the clipboard stays as it was.
  if (!services.openFolder) {
    return;
  }
  services.openFolder(folder, offerPath(session, folder,
                                        QStringLiteral("No file manager opened ") + shown +
                                            QStringLiteral(". Its path is copied: paste it into a file manager or a "
                                                           "terminal")));
}

bool openFileOrOfferPath(const DesktopServices& services, CommandSession& session, const QString& file,
                         const QString& shown) {
  // An unset opener gives false without building the fallback, so here too no notice appears.
  return services.openFile &&
         services.openFile(file, offerPath(session, file,
                                           QStringLiteral("No application opened ") + shown +
                                               QStringLiteral(". Its path is copied: paste it into an editor or a "
                                                              "terminal")));
}

}  // namespace olto_app
