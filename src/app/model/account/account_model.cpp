/*
 * Runs a device sign-in as two program calls, one that gets a code and one that waits until it is
 * approved in the browser, and also signs out. A good first answer shows the code, opens the sheet
 * and the page, then starts the wait. A failed start and either end of the wait go through
 * endSignIn, which clears the shared state and refreshes the drive. Each answer carries its
 * attempt number and is dropped once a newer sign-in has started.
 */
#include "model/account/account_model.hpp"

#include "model/drive/drive_model.hpp"
#include "model/session/command_session.hpp"
#include "model/session/sheet_router.hpp"
#include "model/support/https_address.hpp"
#include "records/secret_replies.hpp"

namespace olto_app {

namespace {

const QString kSignInSheet = QStringLiteral("signIn");

}  // namespace

AccountModel::AccountModel(CommandSession& session, SheetRouter& sheets, DriveModel& drive,
                           UrlOpener openUrl, QObject* parent)
    : QObject(parent), session_(session), sheets_(sheets), drive_(drive), openUrl_(std::move(openUrl)) {}

void AccountModel::signIn() {
  // One sign-in at a time: a second one while a code waits would leave the
  // first finish running with nothing to cancel it.
  if (!code_.isEmpty() || finishing_) {
    return;
  }
  // The number is stored only once the command has started. With attempt_ at 3 this try is 4; if
  // perform returns false, attempt_ stays 3 and the answers of that attempt still count.
  const quint64 attempt = attempt_ + 1;
  const bool started = session_.perform(
      QStringLiteral("Contacting Quenlatch…"), {QStringLiteral("account"), QStringLiteral("start")}, this,
      [this, attempt](const bridge::CommandOutcome& outcome) {
        if (attempt != attempt_) {
          return;
        }
        if (!outcome.succeeded) {
          signInEnded(attempt, outcome.error);
          return;
        }
        const auto start = records::decodeDeviceStart(outcome.output.toStdString());
        if (!start) {
          signInEnded(attempt, QString::fromStdString(start.error()));
          return;
        }
        setSignIn(QString::fromStdString(start->user_code), QString::fromStdString(start->verification_uri));
        session_.setBusy({});
        sheets_.setActiveSheet(kSignInSheet);
        openAddress(address_);
        waitForApproval(attempt, QByteArray::fromStdString(start->device_code), start->interval, start->expires_in);
      });
  // A cancel left over from the sign-in before is dropped here; it would otherwise silence this
  // one's errors and terminate its wait at once.
  if (started) {
    attempt_ = attempt;
    cancelled_ = false;
  }
}

void AccountModel::waitForApproval(quint64 attempt, const QByteArray& deviceCode, qint64 interval, qint64 expiresIn) {
  // The device code goes on standard input, never on the command line.
  QProcess* process = session_.run(
      {QStringLiteral("account"), QStringLiteral("finish"), QStringLiteral("--interval"), QString::number(interval),
       QStringLiteral("--expires-in"), QString::number(expiresIn)},
      this,
      [this, attempt](const bridge::CommandOutcome& outcome) {
        if (attempt != attempt_) {
          return;
        }
        if (!outcome.succeeded) {
          signInEnded(attempt, outcome.error);
          return;
        }
        session_.show(QStringLiteral("Signed in to Quenlatch"), false);
        endSignIn();
      },
      deviceCode + '\n');
  // The user may cancel while the start command runs, when finishing_ is still null and
  // cancelSignIn has no process to stop. The wait is then ended here and not kept in finishing_,
  // which would block the next signIn.
  if (cancelled_ && process != nullptr) {
    process->terminate();
    return;
  }
  finishing_ = process;
}

void AccountModel::signInEnded(quint64 attempt, const QString& error) {
  if (attempt != attempt_) {
    return;
  }
  // The end of a cancelled sign-in was asked for, so its error is not shown.
  if (!cancelled_) {
    session_.show(CommandSession::friendly(error), true);
  }
  endSignIn();
}

void AccountModel::endSignIn() {
  session_.setBusy({});
  setSignIn({}, {});
  finishing_.clear();
  // Closed once no code waits: the sheet's dismissal cancels a waiting sign-in, not one that ended.
  sheets_.closeSheet(kSignInSheet);
  drive_.refresh();
}

void AccountModel::cancelSignIn() {
  cancelled_ = true;
  if (finishing_) {
    finishing_->terminate();
  }
  finishing_.clear();
  setSignIn({}, {});
  session_.setBusy({});
  sheets_.closeSheet(kSignInSheet);
}

void AccountModel::signOut() {
  session_.perform(QStringLiteral("Signing out…"), {QStringLiteral("account"), QStringLiteral("logout")},
                   QStringLiteral("Signed out"));
}

void AccountModel::copySignInCode() {
  if (!code_.isEmpty()) {
    session_.copyString(code_, QStringLiteral("Copied sign-in code"));
  }
}

void AccountModel::copySignInAddress() {
  if (!address_.isEmpty()) {
    session_.copyString(address_, QStringLiteral("Copied sign-in address"));
  }
}

void AccountModel::openSignInPage() { openAddress(address_); }

// One signal serves the code, the address and the failure flag, so all three are set before it
// goes out. A new code or address starts with no page failure.
void AccountModel::setSignIn(const QString& code, const QString& address) {
  if (code_ == code && address_ == address) {
    return;
  }
  code_ = code;
  address_ = address;
  pageFailed_ = false;
  emit signInChanged();
}

void AccountModel::setSignInPageFailed(bool failed) {
  if (pageFailed_ != failed) {
    pageFailed_ = failed;
    emit signInChanged();
  }
}

void AccountModel::openAddress(const QString& address) {
  const auto url = httpsAddress(address);
  if (url && openUrl_) {
    // Reset before the call: if openUrl_ reported a failure before returning, a later reset would
    // wipe it out.
    setSignInPageFailed(false);
    openUrl_(*url, [model = QPointer<AccountModel>(this), address] {
      // Only for the sign-in it was opened for.
      if (model && model->address_ == address) {
        model->setSignInPageFailed(true);
      }
    });
  }
}

}  // namespace olto_app
