#pragma once

#include <functional>
#include <map>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace olto_app {

// How a kind of sheet is shown: the QML file of its screen, the properties
// that screen is made with, and whether its window is made ahead, hidden,
// once the start has settled.
struct SheetScreen {
  Q_GADGET
  Q_PROPERTY(QUrl source MEMBER source)
  Q_PROPERTY(QVariantMap properties MEMBER properties)
  Q_PROPERTY(bool ahead MEMBER ahead)

 public:
  QUrl source;
  QVariantMap properties;
  bool ahead = false;
};

// Sheet kinds (Sheets' kinds) to their screens.
using SheetScreens = std::map<QString, SheetScreen>;

// The app's own sheets: each kind's screen in the app's QML module.
SheetScreens appSheetScreens();

// Which sheet the main window shows ("" for none; the ids are Sheets'),
// and the one a request made while no window was on screen waits with
// until the window takes it.
class SheetRouter : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString activeSheet READ activeSheet WRITE setActiveSheet NOTIFY activeSheetChanged)
  Q_PROPERTY(QString pendingSheet READ pendingSheet NOTIFY pendingSheetChanged)
  Q_PROPERTY(QStringList aheadKinds READ aheadKinds NOTIFY screensChanged)

 public:
  // `mainWindowShown` tells whether the main window is on screen now; unset
  // counts as not shown.
  explicit SheetRouter(std::function<bool()> mainWindowShown = {}, QObject* parent = nullptr);

  QString activeSheet() const { return activeSheet_; }
  void setActiveSheet(const QString& sheet);
  // Takes the sheet away if it is still the one shown.
  void closeSheet(const QString& sheet);
  QString pendingSheet() const { return pendingSheet_; }

  // How a kind of sheet is shown; no source for an unknown kind.
  Q_INVOKABLE olto_app::SheetScreen screen(const QString& kind) const;
  // The kinds whose windows are made ahead.
  QStringList aheadKinds() const;
  void setScreens(SheetScreens screens);

  // A window on screen shows the sheet at once; else it waits for the window.
  Q_INVOKABLE void requestSheet(const QString& sheet);
  // The window is in front: the waiting sheet shows.
  void consumePendingSheetIfNeeded();

 signals:
  // Before activeSheetChanged, so that what a sheet needs can start before
  // the screens (notified first of a change) make it.
  void activeSheetChanging(const QString& sheet);
  void activeSheetChanged();
  void pendingSheetChanged();
  void screensChanged();
  // A sheet was asked for: the shell brings the drive window forward.
  void mainWindowRequested();

 private:
  std::function<bool()> mainWindowShown_;
  SheetScreens screens_ = appSheetScreens();
  QString activeSheet_;
  QString pendingSheet_;
};

}  // namespace olto_app
