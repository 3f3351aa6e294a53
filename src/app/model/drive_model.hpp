#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace olto_app {

// The app's one state object. Screens bind to its properties, which keep the
// names the drive screens use; `overview` is the last applied overview as a
// map of the program's own JSON members (null until one is loaded).
class DriveModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant overview READ overview NOTIFY overviewChanged)
  Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
  Q_PROPERTY(bool noticeIsError READ noticeIsError NOTIFY noticeChanged)
  Q_PROPERTY(QString busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
  Q_PROPERTY(QString workspacePath READ workspacePath NOTIFY workspacePathChanged)
  Q_PROPERTY(QString mountPath READ mountPath NOTIFY mountPathChanged)
  Q_PROPERTY(bool online READ online NOTIFY onlineChanged)

 public:
  explicit DriveModel(QObject* parent = nullptr);

  QVariant overview() const { return overview_; }
  QString notice() const { return notice_; }
  bool noticeIsError() const { return noticeIsError_; }
  QString busy() const { return busy_; }
  bool loaded() const { return loaded_; }
  QString workspacePath() const { return workspacePath_; }
  QString mountPath() const { return mountPath_; }
  bool online() const { return online_; }

 signals:
  void overviewChanged();
  void noticeChanged();
  void busyChanged();
  void loadedChanged();
  void workspacePathChanged();
  void mountPathChanged();
  void onlineChanged();

 private:
  QVariant overview_;
  QString notice_;
  bool noticeIsError_ = false;
  QString busy_;
  bool loaded_ = false;
  QString workspacePath_;
  QString mountPath_;
  bool online_ = true;
};

}  // namespace olto_app
