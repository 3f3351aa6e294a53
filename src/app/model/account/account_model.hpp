#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QUrl>

#include "model/support/desktop_services.hpp"

namespace olto_app {

class CommandSession;
class DriveModel;
class SheetRouter;

// Device sign-in to the account service: `account start` gives a code to
// approve in the browser, `account finish` waits for the approval and can
// be cancelled; and sign-out. The account the screens show comes with the
// overview.
class AccountModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString signInCode READ signInCode NOTIFY signInChanged FINAL)
  Q_PROPERTY(QString signInAddress READ signInAddress NOTIFY signInChanged FINAL)
  // The sign-in page was handed to the desktop and no browser took it: the
  // sheet gives the address to open by hand.
  Q_PROPERTY(bool signInPageFailed READ signInPageFailed NOTIFY signInChanged FINAL)

 public:
  // `openUrl` hands an https address to the browser.
  AccountModel(CommandSession& session, SheetRouter& sheets, DriveModel& drive, UrlOpener openUrl,
               QObject* parent = nullptr);

  QString signInCode() const { return code_; }
  QString signInAddress() const { return address_; }
  bool signInPageFailed() const { return pageFailed_; }

  // The user's actions are virtual: the screens' tests give a model that
  // records them instead.
  Q_INVOKABLE virtual void signIn();
  Q_INVOKABLE virtual void cancelSignIn();
  Q_INVOKABLE virtual void signOut();
  Q_INVOKABLE virtual void copySignInCode();
  Q_INVOKABLE virtual void copySignInAddress();
  // "Open Page Again".
  Q_INVOKABLE virtual void openSignInPage();

 signals:
  void signInChanged();

 protected:
  void setSignIn(const QString& code, const QString& address);
  void setSignInPageFailed(bool failed);

 private:
  void waitForApproval(quint64 attempt, const QByteArray& deviceCode, qint64 interval, qint64 expiresIn);
  void signInEnded(quint64 attempt, const QString& error);
  // Clears the code, then closes the sheet.
  void endSignIn();
  void openAddress(const QString& address);

  CommandSession& session_;
  SheetRouter& sheets_;
  DriveModel& drive_;
  UrlOpener openUrl_;
  QString code_;
  bool pageFailed_ = false;
  QString address_;
  QPointer<QProcess> finishing_;
  bool cancelled_ = false;
  // Each sign-in's number: the answers of an earlier one change nothing.
  quint64 attempt_ = 0;
};

}  // namespace olto_app
