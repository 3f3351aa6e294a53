#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include "model/account/recovery_model.hpp"
#include "support/recorded_calls.hpp"
#include "support/stand_in_drive.hpp"
#include "support/stand_in_records.hpp"

namespace olto_app::testing {

// The real RecoveryModel for the settings under test, around the test's
// drive, on 2026-12-15: the key's status and a revealed key (maps as the
// program prints them, null for none), a reveal's failure and the last
// backup's credential and file set as a test gives them (`givenStatus`,
// `givenRevealed`, `givenFailure`, `givenCredential`, `givenBackupName`);
// what runs the program or reaches the desktop recorded instead, each
// {name, argument}.
class StandInRecovery : public RecoveryModel {
  Q_OBJECT
  Q_PROPERTY(QVariant givenStatus READ recoveryStatus WRITE setGivenStatus NOTIFY recoveryStatusChanged)
  Q_PROPERTY(QVariant givenRevealed READ revealedRecovery WRITE setGivenRevealed NOTIFY revealedRecoveryChanged)
  Q_PROPERTY(QString givenFailure READ revealFailure WRITE setRevealFailure NOTIFY revealFailureChanged)
  Q_PROPERTY(QString givenCredential READ lastRecoveryKey WRITE setGivenCredential NOTIFY lastRecoveryKeyChanged)
  Q_PROPERTY(QString givenBackupName READ lastBackupFilename WRITE setGivenBackupName NOTIFY lastRecoveryKeyChanged)

 public:
  StandInRecovery(DriveModel& drive, QObject* parent) : RecoveryModel(*standInSession(), drive, services(), parent) {}

  void setGivenStatus(const QVariant& status) { setStatus(standInRecoveryResponse(status)); }
  void setGivenRevealed(const QVariant& revealed) { setRevealed(standInRecoveryResponse(revealed)); }
  void setGivenCredential(const QString& credential) { setArchiveCredential(credential, lastBackupFilename()); }
  void setGivenBackupName(const QString& name) { setArchiveCredential(lastRecoveryKey(), name); }

  void loadRecoveryStatus() override { calls_.add(QStringLiteral("loadRecoveryStatus")); }
  void revealRecoveryKey() override { calls_.add(QStringLiteral("revealRecoveryKey")); }
  void copySecret(const QString& text, const QString& label) override {
    calls_.add(QStringLiteral("copySecret"), QStringList{text, label});
  }
  void exportTextSecretFile(const QString& text, const QUrl& file) override {
    calls_.add(QStringLiteral("exportTextSecretFile"), QStringList{text, file.toString()});
  }
  void saveBackup(const QUrl& file) override { calls_.add(QStringLiteral("saveBackup"), file.toString()); }
  void exportDoctorBundle(const QUrl& file) override { calls_.add(QStringLiteral("exportDoctorBundle"), file.toString()); }

  // The calls of that action, each {name, argument}.
  Q_INVOKABLE QVariantList called(const QString& name) const { return calls_.named(name); }

 private:
  static SecretServices services() {
    SecretServices services;
    services.now = [] { return QDateTime(QDate(2026, 12, 15), QTime(9, 0), Qt::UTC); };
    return services;
  }

  RecordedCalls calls_;
};

}  // namespace olto_app::testing
