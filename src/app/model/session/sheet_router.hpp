#pragma once

#include <functional>

#include <QObject>
#include <QString>

namespace olto_app {

// Which sheet the main window shows ("" for none; the ids are Sheets'),
// and the one a request made while no window was on screen waits with
// until the window takes it.
class SheetRouter : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString activeSheet READ activeSheet WRITE setActiveSheet NOTIFY activeSheetChanged)
  Q_PROPERTY(QString pendingSheet READ pendingSheet NOTIFY pendingSheetChanged)

 public:
  // `mainWindowShown` tells whether the main window is on screen now; unset
  // counts as not shown.
  explicit SheetRouter(std::function<bool()> mainWindowShown = {}, QObject* parent = nullptr);

  QString activeSheet() const { return activeSheet_; }
  void setActiveSheet(const QString& sheet);
  // Takes the sheet away if it is still the one shown.
  void closeSheet(const QString& sheet);
  QString pendingSheet() const { return pendingSheet_; }

  // A window on screen shows the sheet at once; else it waits for the window.
  Q_INVOKABLE void requestSheet(const QString& sheet);
  // The window is on screen: the waiting sheet shows a turn later, so the
  // window comes fully forward first.
  Q_INVOKABLE void consumePendingSheetIfNeeded();

 signals:
  // Before activeSheetChanged, so that what a sheet needs can start before
  // the screens (notified first of a change) make it.
  void activeSheetChanging(const QString& sheet);
  void activeSheetChanged();
  void pendingSheetChanged();
  // A sheet was asked for: the shell brings the drive window forward.
  void mainWindowRequested();

 private:
  std::function<bool()> mainWindowShown_;
  QString activeSheet_;
  QString pendingSheet_;
};

}  // namespace olto_app
