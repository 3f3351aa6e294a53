#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "model/history/history_model.hpp"
#include "support/recorded_calls.hpp"
#include "support/stand_in_drive.hpp"

namespace olto_app::testing {

// The real HistoryModel for the activity screens under test: the revision
// maps a test gives listed as a load lists them (null: none loaded yet),
// every change of a revision from `allChanges` by sequence; its actions
// recorded instead of run, each {name, argument}: a restore's argument is
// {change, revision}.
class StandInHistory : public HistoryModel {
  Q_OBJECT
  Q_PROPERTY(QVariant historyRows READ historyRows WRITE setHistoryRows NOTIFY historyRowsChanged)
  Q_PROPERTY(QVariantMap allChanges MEMBER allChanges_)

 public:
  explicit StandInHistory(QObject* parent = nullptr)
      : HistoryModel(*standInSession(), *standInSheets(), *standInDriveModel(), {}, parent) {}

  QVariant historyRows() const { return rows_; }
  void setHistoryRows(const QVariant& rows) {
    rows_ = rows;
    const bool listed = rows.isValid() && !rows.isNull();
    setListing(listed ? std::optional<Listing>(Listing{{}, rows.toList(), {}}) : std::nullopt);
    emit historyRowsChanged();
  }

  void loadHistory(bool force) override { calls_.add(QStringLiteral("loadHistory"), force); }
  QVariantList changesOf(const QString& sequence) override { return allChanges_.value(sequence).toList(); }
  void undoRevision(const QVariantMap& revision) override { calls_.add(QStringLiteral("undoRevision"), revision); }
  void restoreFile(const QVariantMap& change, const QVariantMap& revision) override {
    calls_.add(QStringLiteral("restoreFile"),
               QVariantMap{{QStringLiteral("change"), change}, {QStringLiteral("revision"), revision}});
  }
  void recover(const QString& sequence) override { calls_.add(QStringLiteral("recover"), sequence); }

  // The calls of that action.
  Q_INVOKABLE QVariantList called(const QString& name) const { return calls_.named(name); }

 signals:
  void historyRowsChanged();

 private:
  QVariant rows_;
  QVariantMap allChanges_;
  RecordedCalls calls_;
};

}  // namespace olto_app::testing
