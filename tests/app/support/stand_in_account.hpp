#pragma once

#include <QString>
#include <QVariantList>

#include "model/account/account_model.hpp"
#include "support/recorded_calls.hpp"
#include "support/stand_in_drive.hpp"

namespace olto_app::testing {

// The real AccountModel for the screens under test: the waiting sign-in's
// code and address set as a test gives them (`waitingCode`,
// `waitingAddress`, `pageFailed`), the actions recorded instead of run; a cancel clears
// the code, as the real one does.
class StandInAccount : public AccountModel {
  Q_OBJECT
  Q_PROPERTY(QString waitingCode READ signInCode WRITE setCode NOTIFY signInChanged)
  Q_PROPERTY(QString waitingAddress READ signInAddress WRITE setAddress NOTIFY signInChanged)
  Q_PROPERTY(bool pageFailed READ signInPageFailed WRITE setSignInPageFailed NOTIFY signInChanged)

 public:
  explicit StandInAccount(QObject* parent = nullptr)
      : AccountModel(*standInSession(), *standInSheets(), *standInDriveModel(), {}, parent) {}

  void setCode(const QString& code) { setSignIn(code, signInAddress()); }
  void setAddress(const QString& address) { setSignIn(signInCode(), address); }

  void signIn() override { calls_.add(QStringLiteral("signIn")); }
  void cancelSignIn() override {
    calls_.add(QStringLiteral("cancelSignIn"));
    setSignIn({}, {});
  }
  void signOut() override { calls_.add(QStringLiteral("signOut")); }
  void copySignInCode() override { calls_.add(QStringLiteral("copySignInCode")); }
  void copySignInAddress() override { calls_.add(QStringLiteral("copySignInAddress")); }
  void openSignInPage() override { calls_.add(QStringLiteral("openSignInPage")); }

  // The calls of that action, each {name, argument}.
  Q_INVOKABLE QVariantList called(const QString& name) const { return calls_.named(name); }

 private:
  RecordedCalls calls_;
};

}  // namespace olto_app::testing
