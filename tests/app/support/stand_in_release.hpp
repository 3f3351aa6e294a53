#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include "model/release_check.hpp"
#include "support/recorded_calls.hpp"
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

 public:
  explicit StandInRelease(QObject* parent = nullptr)
      : ReleaseCheck(*standInSession(), *standInDriveModel(), {}, parent) {}

  void setOffered(const QVariant& offered) { setUpdate(standInRelease(offered)); }

  void checkForUpdate(bool force) override { calls_.add(QStringLiteral("checkForUpdate"), force); }
  void openUpdate() override { calls_.add(QStringLiteral("openUpdate")); }
  void dismissUpdate() override { calls_.add(QStringLiteral("dismissUpdate")); }

  // The calls of that action, each {name, argument}.
  Q_INVOKABLE QVariantList called(const QString& name) const { return calls_.named(name); }

 private:
  RecordedCalls calls_;
};

}  // namespace olto_app::testing
