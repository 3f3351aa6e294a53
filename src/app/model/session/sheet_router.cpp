/*
 * Keeps the name of the sheet on screen and of at most one that waits for the main window.
 * requestSheet either opens the sheet at once or stores it and asks for the window;
 * consumePendingSheetIfNeeded later moves the stored one into place. Both go through
 * setActiveSheet, which signals before and after the change. A table from kind to screen tells how
 * each sheet is made.
 */
#include "model/session/sheet_router.hpp"

#include <utility>

namespace olto_app {

SheetScreens appSheetScreens() {
  const auto file = [](const char* path) {
    return QUrl(QStringLiteral("qrc:/qt/qml/OltoDrive/") + QLatin1String(path));
  };
  return {
      {QStringLiteral("agents"), {file("agents/AgentsSheet.qml"), {}, false}},
      {QStringLiteral("recall"), {file("recall/RecallSheet.qml"), {}, false}},
      {QStringLiteral("signIn"), {file("account/SignInSheet.qml"), {}, false}},
      {QStringLiteral("boxes"), {file("boxes/BoxesSheet.qml"), {}, false}},
      // Opened most: its first opening should only show a window.
      {QStringLiteral("activity"), {file("activity/ActivityFeedSheet.qml"), {}, true}},
      {QStringLiteral("conflict"), {file("conflict/ConflictDiffSheet.qml"), {}, false}},
  };
}

SheetRouter::SheetRouter(std::function<bool()> mainWindowShown, QObject* parent)
    : QObject(parent), mainWindowShown_(std::move(mainWindowShown)) {}

void SheetRouter::setActiveSheet(const QString& sheet) {
  if (activeSheet_ == sheet) {
    return;
  }
  // Slots run here while activeSheet_ still holds the old sheet, so they must take the new one
  // from the argument.
  emit activeSheetChanging(sheet);
  activeSheet_ = sheet;
  emit activeSheetChanged();
}

void SheetRouter::closeSheet(const QString& sheet) {
  // A late close does no harm: closing "boxes" once "activity" has replaced it changes nothing.
  if (activeSheet_ == sheet) {
    setActiveSheet({});
  }
}

void SheetRouter::requestSheet(const QString& sheet) {
  if (mainWindowShown_ && mainWindowShown_()) {
    // An older waiting request is dropped, or it would replace this sheet when the window next
    // consumes it.
    if (!pendingSheet_.isEmpty()) {
      pendingSheet_.clear();
      emit pendingSheetChanged();
    }
    // The window comes forward first: raised after, it would cover the
    // sheet just opened above it and draw a frame of its own for nothing.
    emit mainWindowRequested();
    setActiveSheet(sheet);
  } else {
    // Stored before the window is asked for, so a slot that shows the window and consumes at once
    // finds it. A later request overwrites an earlier one.
    pendingSheet_ = sheet;
    emit pendingSheetChanged();
    emit mainWindowRequested();
  }
}

void SheetRouter::consumePendingSheetIfNeeded() {
  if (pendingSheet_.isEmpty()) {
    return;
  }
  // Copied and cleared before the sheet opens, so a slot that calls back in finds nothing waiting
  // and cannot open it twice.
  const QString sheet = pendingSheet_;
  pendingSheet_.clear();
  emit pendingSheetChanged();
  setActiveSheet(sheet);
}

SheetScreen SheetRouter::screen(const QString& kind) const {
  const auto found = screens_.find(kind);
  return found == screens_.end() ? SheetScreen{} : found->second;
}

QStringList SheetRouter::aheadKinds() const {
  QStringList kinds;
  // The map is ordered, so the kinds come out sorted by name, not in the order they were written.
  for (const auto& [kind, screen] : screens_) {
    if (screen.ahead) {
      kinds.append(kind);
    }
  }
  return kinds;
}

void SheetRouter::setScreens(SheetScreens screens) {
  screens_ = std::move(screens);
  emit screensChanged();
}

}  // namespace olto_app
