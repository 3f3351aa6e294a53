#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "model/release_check.hpp"
#include "support/stand_in_drive.hpp"
#include "support/stand_in_records.hpp"

namespace olto_app::testing {

// The real ReleaseCheck for the screens under test: the offered release (a
// map as the program prints it, null for none), a check under way and the
// last check's message set as a test gives them (`offered`, `checking`,
// `checkMessage`); its actions recorded instead of run, each {name, argument}.
class StandInRelease : public ReleaseCheck {
  Q_OBJECT
  Q_PROPERTY(QVariant offered READ update WRITE setOffered NOTIFY updateChanged)
  Q_PROPERTY(bool checking READ checkingUpdate WRITE setChecking NOTIFY checkingUpdateChanged)
  Q_PROPERTY(QString checkMessage READ updateCheckMessage WRITE setMessage NOTIFY updateCheckMessageChanged)
  Q_PROPERTY(QVariantList calls READ calls NOTIFY callsChanged)

 public:
  explicit StandInRelease(QObject* parent = nullptr)
      : ReleaseCheck(*standInSession(), *standInDriveModel(), {}, parent) {}

  void setOffered(const QVariant& offered) { setUpdate(standInRelease(offered)); }
  QVariantList calls() const { return calls_; }

  void checkForUpdate(bool force) override { record(QStringLiteral("checkForUpdate"), force); }
  void openUpdate() override { record(QStringLiteral("openUpdate")); }
  void dismissUpdate() override { record(QStringLiteral("dismissUpdate")); }

  // The calls of that action, each {name, argument}.
  Q_INVOKABLE QVariantList called(const QString& name) const { return callsNamed(calls_, name); }

 signals:
  void callsChanged();

 private:
  void record(const QString& name, const QVariant& argument = {}) {
    calls_.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("argument"), argument}});
    emit callsChanged();
  }

  QVariantList calls_;
};

}  // namespace olto_app::testing
