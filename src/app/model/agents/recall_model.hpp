#pragma once

#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>

#include "model/agents/recall_hit_list.hpp"
#include "records/recall_match.hpp"

namespace olto_app {

class CommandSession;
class DriveModel;

// The shared-memory search the recall sheet runs as the user types. Only
// the newest search's answer lands: each search, an emptied query and a
// turn to another workspace void the ones before. `hits` lists the newest
// answer's hits, row by row as they change.
class RecallModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString query READ query NOTIFY queryChanged FINAL)
  Q_PROPERTY(olto_app::RecallHitList* hits READ hits CONSTANT FINAL)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged FINAL)

 public:
  static constexpr int kLimit = 15;

  RecallModel(CommandSession& session, const DriveModel& drive, QObject* parent = nullptr);

  QString query() const { return query_; }
  RecallHitList* hits() { return &hits_; }
  // The rows of `hits`.
  const QVariantList& results() const { return hits_.rows(); }
  const std::vector<records::HybridRecallMatch>& resultRecords() const { return results_; }
  bool loading() const { return loading_; }
  QString error() const { return error_; }

  // Virtual: the screens' tests give a model that records the searches instead.
  Q_INVOKABLE virtual void runRecall(const QString& query);
  // The hit's file when it may be opened: inside the mounted or synchronized
  // drive folder, no links on the way; else an empty text.
  Q_INVOKABLE QString fileLocation(const QString& path) const;
  Q_INVOKABLE void openMatch(const QString& path);
  Q_INVOKABLE void revealMatch(const QString& path);
  Q_INVOKABLE void copyPath(const QString& path);
  Q_INVOKABLE void copySnippet(const QString& snippet);

 signals:
  void queryChanged();
  void loadingChanged();
  void errorChanged();

 protected:
  void setQuery(const QString& query);
  void setError(const QString& error);

 private:
  void setLoading(bool loading);
  void setResults(std::vector<records::HybridRecallMatch> results);

  CommandSession& session_;
  const DriveModel& drive_;
  QString query_;
  std::vector<records::HybridRecallMatch> results_;
  RecallHitList hits_{this};
  bool loading_ = false;
  QString error_;
  qint64 generation_ = 0;
};

}  // namespace olto_app
