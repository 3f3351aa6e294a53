#pragma once

#include <map>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickWindow>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "model/drive/drive_model.hpp"

class QQmlComponent;
class QQuickItem;

namespace olto_app {

class SheetRouter;

// The router's active sheet as a window of its own above the main window,
// replaced when a sheet with another id is asked for. Each sheet's screen is
// made from its kind's file with the properties its kind lists, a conflict's
// sheet also given its conflict. The files of the kinds marked `ahead` are
// compiled on the QML loader's thread once the window's first frame is out
// and their windows made, hidden (a window has no surface until it shows),
// so that opening such a sheet only shows its window; made again after it
// goes away.
class SheetWindows : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // The main window the sheets are modal to.
  Q_PROPERTY(QQuickWindow* window MEMBER window_ NOTIFY windowChanged)
  // The drive: when its first frame is out, and a conflict sheet's record.
  Q_PROPERTY(olto_app::DriveModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QQuickWindow* sheetWindow READ sheetWindow NOTIFY sheetWindowChanged)
  Q_PROPERTY(QString shownId READ shownId NOTIFY sheetWindowChanged)

 public:
  explicit SheetWindows(QObject* parent = nullptr);
  ~SheetWindows() override;

  DriveModel* model() const { return model_; }
  void setModel(DriveModel* model);
  QQuickWindow* sheetWindow() const { return sheetWindow_; }
  QString shownId() const { return shownId_; }
  // The hidden window made ahead for a kind; null when none waits.
  Q_INVOKABLE QQuickWindow* windowAhead(const QString& kind) const;

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void windowChanged();
  void modelChanged();
  void sheetWindowChanged();
  // The sheet shown went away, replaced or closed.
  void dismissed();

 private slots:
  void sheetClosing();
  void nameAfterScreen();

 private:
  void present();
  void compileAhead();
  void makeAhead();
  // The kind's compiled file; compiled here, at once, the first time.
  QQmlComponent* screenComponent(const QString& kind);
  // A hidden window showing a new screen of the kind; null when its file
  // does not load. `conflict` goes to a conflict's screen.
  QQuickWindow* makeWindow(const QString& kind, const QVariant& conflict);
  bool startSettled() const { return model_ != nullptr && !model_->awaitingFirstFrame(); }

  SheetRouter* router_ = nullptr;
  QPointer<QQuickWindow> window_;
  QPointer<DriveModel> model_;
  QQmlComponent* frame_ = nullptr;
  std::map<QString, QQmlComponent*> screens_;
  std::map<QString, QPointer<QQuickWindow>> madeAhead_;
  bool compilingAhead_ = false;
  QPointer<QQuickWindow> sheetWindow_;
  QString shownId_;
};

}  // namespace olto_app
