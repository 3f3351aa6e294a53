/*
 * Matches folder requests with their answers by number. choose() stores the callback and emits the
 * request, and answer() or cancel() later hands the result to settle(), which calls the callback
 * at most once. Any number of requests can wait at the same time.
 */
#include "model/folder_panels.hpp"

namespace olto_app {

void FolderPanels::choose(const FolderPanel& panel, FolderChosen chosen) {
  const int request = ++nextRequest_;
  // Stored before the signal goes out, because a directly connected screen may answer during the
  // emit.
  waiting_.emplace(request, std::move(chosen));
  emit folderRequested(request, panel.message, panel.acceptLabel);
}

void FolderPanels::answer(int request, const QUrl& folder) {
  // A URL that is not a local file, or has an empty path, counts as a cancelled panel.
  settle(request, folder.isLocalFile() && !folder.toLocalFile().isEmpty() ? std::optional(folder.toLocalFile())
                                                                           : std::nullopt);
}

void FolderPanels::cancel(int request) { settle(request, std::nullopt); }

void FolderPanels::settle(int request, const std::optional<QString>& folder) {
  const auto waiting = waiting_.find(request);
  // An unknown number, or one already answered, is ignored.
  if (waiting == waiting_.end()) {
    return;
  }
  // Moved out and erased before the call, so the callback may open another panel or answer again
  // without disturbing an entry in use.
  FolderChosen chosen = std::move(waiting->second);
  waiting_.erase(waiting);
  chosen(folder);
}

}  // namespace olto_app
