#pragma once

#include <QString>
#include <QStringList>

#include "model/agents/recall_model.hpp"
#include "support/stand_in_drive.hpp"

namespace olto_app::testing {

// The real RecallModel for the recall sheet under test: a search asked for
// is kept instead of run and only sets the query; the error is what a test
// gives (`givenError`), the hits are filled by the test.
class StandInRecall : public RecallModel {
  Q_OBJECT
  Q_PROPERTY(QString givenError READ error WRITE setError NOTIFY errorChanged)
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
