#include "model/session/sheet_router.hpp"

#include <utility>

#include <QTimer>

namespace olto_app {

SheetRouter::SheetRouter(std::function<bool()> mainWindowShown, QObject* parent)
    : QObject(parent), mainWindowShown_(std::move(mainWindowShown)) {}

void SheetRouter::setActiveSheet(const QString& sheet) {
  if (activeSheet_ == sheet) {
    return;
  }
  emit activeSheetChanging(sheet);
  activeSheet_ = sheet;
  emit activeSheetChanged();
}

void SheetRouter::closeSheet(const QString& sheet) {
  if (activeSheet_ == sheet) {
    setActiveSheet({});
  }
}

void SheetRouter::requestSheet(const QString& sheet) {
  if (mainWindowShown_ && mainWindowShown_()) {
    if (!pendingSheet_.isEmpty()) {
      pendingSheet_.clear();
      emit pendingSheetChanged();
    }
    // The window comes forward first: raised after, it would cover the
    // sheet just opened above it and draw a frame of its own for nothing.
    emit mainWindowRequested();
    setActiveSheet(sheet);
  } else {
    pendingSheet_ = sheet;
    emit pendingSheetChanged();
    emit mainWindowRequested();
  }
}

void SheetRouter::consumePendingSheetIfNeeded() {
  if (pendingSheet_.isEmpty()) {
    return;
  }
  const QString sheet = pendingSheet_;
  pendingSheet_.clear();
  emit pendingSheetChanged();
  QTimer::singleShot(0, this, [this, sheet] { setActiveSheet(sheet); });
}

}  // namespace olto_app
