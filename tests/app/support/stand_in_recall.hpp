#pragma once

#include <QString>
#include <QStringList>

#include "model/agents/recall_model.hpp"
#include "support/stand_in_drive.hpp"

namespace olto_app::testing {

// The real RecallModel for the recall sheet under test: the query, the
// error and the loading state set as a test gives them, its hits filled by
// the test; the searches asked for are kept instead of run.
class StandInRecall : public RecallModel {
  Q_OBJECT
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)
  Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
  Q_PROPERTY(QStringList searches READ searches NOTIFY searchesChanged)

 public:
  explicit StandInRecall(QObject* parent = nullptr) : RecallModel(*standInSession(), *standInDriveModel(), parent) {}

  QStringList searches() const { return searches_; }

  void runRecall(const QString& query) override {
    searches_.append(query);
    emit searchesChanged();
    setQuery(query.trimmed());
  }

 signals:
  void searchesChanged();

 private:
  QStringList searches_;
};

}  // namespace olto_app::testing
