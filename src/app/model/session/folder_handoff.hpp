#pragma once

#include <QString>

#include "model/support/desktop_services.hpp"

namespace olto_app {

class CommandSession;

// Opens `folder` in the file manager. When none takes it, the error notice
// says so, naming it as `shown`, and its path goes on the clipboard for the
// user to paste where they want it.
void openFolderOrOfferPath(const DesktopServices& services, CommandSession& session, const QString& folder,
                           const QString& shown);

// Opens the text document `file` in its default application; false when it
// was refused at once. When no application takes it, the error notice says
// so, naming it as `shown`, and its path goes on the clipboard.
bool openFileOrOfferPath(const DesktopServices& services, CommandSession& session, const QString& file,
                         const QString& shown);

}  // namespace olto_app
