#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "model/drive/handoffs_model.hpp"
#include "support/stand_in_drive.hpp"

namespace olto_app::testing {

// The real HandoffsModel for the drive screen under test: the handoff maps
// a test gives listed as the app lists them, its actions recorded instead
// of run.
class StandInHandoffs : public HandoffsModel {
  Q_OBJECT
  Q_PROPERTY(QVariantList handoffRows READ handoffRows WRITE setHandoffRows NOTIFY handoffRowsChanged)
  Q_PROPERTY(QVariantList calls READ calls NOTIFY callsChanged)

 public:
  explicit StandInHandoffs(QObject* parent = nullptr)
      : HandoffsModel(*standInSession(), *standInDriveModel(), parent) {}

  QVariantList handoffRows() const { return rows_; }
  void setHandoffRows(const QVariantList& rows) {
    rows_ = rows;
    handoffList()->setRows(rows);
    emit handoffRowsChanged();
  }
  QVariantList calls() const { return calls_; }

  void loadHandoffs() override { record(QStringLiteral("loadHandoffs")); }
  void copyHandoffPrompt() override { record(QStringLiteral("copyHandoffPrompt")); }

  // The calls of that action, each {name, argument}.
  Q_INVOKABLE QVariantList called(const QString& name) const { return callsNamed(calls_, name); }

 signals:
  void handoffRowsChanged();
  void callsChanged();

 private:
  void record(const QString& name) {
    calls_.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("argument"), QVariant()}});
    emit callsChanged();
  }

  QVariantList rows_;
  QVariantList calls_;
};

}  // namespace olto_app::testing
