#include "frame_report.hpp"

#include <cstdio>

#include <QGuiApplication>
#include <QQuickWindow>

#include "model/drive/drive_model.hpp"
#include "model/history/history_model.hpp"
#include "model/session/sheet_router.hpp"

namespace olto_app {

namespace {

void printLine(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

void reportFramesWhenAsked(QQuickWindow& window, DriveModel& model, const SheetRouter& sheets, HistoryModel& history) {
  if (qEnvironmentVariableIsEmpty("OLTODRIVE_REPORT_FRAMES")) {
    return;
  }
  model.afterOverviewShown([] { printLine("frame overview"); });
  QObject::connect(&history, &HistoryModel::revisionsListed, &window, [&window, &model, &sheets] {
    if (sheets.activeSheet() != QStringLiteral("activity")) {
      return;
    }
    // The sheet is a window of its own above the main window.
    for (QWindow* shown : QGuiApplication::topLevelWindows()) {
      auto* sheet = qobject_cast<QQuickWindow*>(shown);
      if (sheet != nullptr && sheet->transientParent() == &window && sheet->isVisible()) {
        QObject::connect(
            sheet, &QQuickWindow::frameSwapped, &model, [] { printLine("frame activity"); },
            Qt::SingleShotConnection);
      }
    }
  });
}

}  // namespace olto_app
