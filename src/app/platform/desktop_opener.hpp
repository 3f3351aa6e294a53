#pragma once

#include <functional>

#include <QUrl>

namespace olto_app::platform {

// Hands `target` (a folder, a document, an https address) to the desktop's
// handler for it through xdg-open and returns at once. `failed` is called
// once, later, when nothing took it: xdg-open is missing, or it ended
// saying that no application handles it. A handler that keeps running
// counts as taken. The callers check what may be opened this way.
void openWithDesktop(const QUrl& target, std::function<void()> failed);

}  // namespace olto_app::platform
