#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "model/account/account_model.hpp"
#include "support/stand_in_drive.hpp"

namespace olto_app::testing {

// The real AccountModel for the screens under test: the waiting sign-in's
// code and address set as a test gives them (`waitingCode`,
// `waitingAddress`), the actions recorded instead of run; a cancel clears
// the code, as the real one does.
class StandInAccount : public AccountModel {
  Q_OBJECT
  Q_PROPERTY(QString waitingCode READ signInCode WRITE setCode NOTIFY signInChanged)
  Q_PROPERTY(QString waitingAddress READ signInAddress WRITE setAddress NOTIFY signInChanged)
  Q_PROPERTY(QVariantList calls READ calls NOTIFY callsChanged)

 public:
  explicit StandInAccount(QObject* parent = nullptr)
      : AccountModel(*standInSession(), *standInSheets(), *standInDriveModel(), {}, parent) {}

  void setCode(const QString& code) { setSignIn(code, signInAddress()); }
  void setAddress(const QString& address) { setSignIn(signInCode(), address); }
  QVariantList calls() const { return calls_; }

  void signIn() override { record(QStringLiteral("signIn")); }
  void cancelSignIn() override {
    record(QStringLiteral("cancelSignIn"));
    setSignIn({}, {});
  }
  void signOut() override { record(QStringLiteral("signOut")); }
  void copySignInCode() override { record(QStringLiteral("copySignInCode")); }
  void openSignInPage() override { record(QStringLiteral("openSignInPage")); }

  // The calls of that action, each {name, argument}.
  Q_INVOKABLE QVariantList called(const QString& name) const { return callsNamed(calls_, name); }

 signals:
  void callsChanged();

 private:
  void record(const QString& name) {
    calls_.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("argument"), QVariant()}});
    emit callsChanged();
  }

  QVariantList calls_;
};

}  // namespace olto_app::testing
