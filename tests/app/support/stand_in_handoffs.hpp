#pragma once

#include <QString>
#include <QVariantList>

#include "model/drive/handoffs_model.hpp"
#include "support/recorded_calls.hpp"
#include "support/stand_in_drive.hpp"

namespace olto_app::testing {

// The real HandoffsModel for the drive screen under test: the handoff maps
// a test gives listed as the app lists them, its actions recorded instead
// of run.
class StandInHandoffs : public HandoffsModel {
  Q_OBJECT
  Q_PROPERTY(QVariantList handoffRows READ handoffRows WRITE setHandoffRows NOTIFY handoffRowsChanged)

 public:
  explicit StandInHandoffs(QObject* parent = nullptr)
      : HandoffsModel(*standInSession(), *standInDriveModel(), parent) {}

  QVariantList handoffRows() const { return rows_; }
  void setHandoffRows(const QVariantList& rows) {
    rows_ = rows;
    handoffList()->setRows(rows);
    emit handoffRowsChanged();
  }

  void loadHandoffs() override { calls_.add(QStringLiteral("loadHandoffs")); }
  void copyHandoffPrompt() override { calls_.add(QStringLiteral("copyHandoffPrompt")); }

  // The calls of that action, each {name, argument}.
  Q_INVOKABLE QVariantList called(const QString& name) const { return calls_.named(name); }

 signals:
  void handoffRowsChanged();

 private:
  QVariantList rows_;
  RecordedCalls calls_;
};

}  // namespace olto_app::testing
