#include "frame_report.hpp"

#include <cstdio>
#include <functional>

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

void reportFrames(QQuickWindow& window, DriveModel& model, const SheetRouter& sheets, HistoryModel& history,
                  std::function<void(const char*)> report) {
  model.afterOverviewShown([report] { report("frame overview"); });
  QObject::connect(&history, &HistoryModel::revisionsListed, &window, [&window, &model, &sheets, report] {
    if (sheets.activeSheet() != QStringLiteral("activity")) {
      return;
    }
    // The sheet is a window of its own above the main window.
    for (QWindow* shown : QGuiApplication::topLevelWindows()) {
      auto* sheet = qobject_cast<QQuickWindow*>(shown);
      if (sheet != nullptr && sheet->transientParent() == &window && sheet->isVisible()) {
        QObject::connect(
            sheet, &QQuickWindow::frameSwapped, &model, [report] { report("frame activity"); },
            Qt::SingleShotConnection);
        // A listing that changes nothing on screen (one the sheet already
        // showed) draws no frame of its own: the next frame is asked for.
        sheet->update();
      }
    }
  });
}

void reportFramesWhenAsked(QQuickWindow& window, DriveModel& model, const SheetRouter& sheets, HistoryModel& history) {
  if (!qEnvironmentVariableIsEmpty("OLTODRIVE_REPORT_FRAMES")) {
    reportFrames(window, model, sheets, history, printLine);
  }
}

}  // namespace olto_app
