/*
 * Runs a recall search through the command line and turns its answer into rows, and opens, reveals
 * or copies what a row names. A generation counter shared by searches and workspace changes
 * decides whether an answer may still land. Paths from hits are resolved against the drive folder
 * before a file is opened or revealed, while copying uses the text as given.
 */
#include "model/agents/recall_model.hpp"

#include "model/agents/memory_file.hpp"
#include "model/drive/drive_model.hpp"
#include "model/session/command_session.hpp"
#include "model/session/folder_handoff.hpp"
#include "model/support/variant_fields.hpp"

namespace olto_app {

namespace {

// A missing project or memory type becomes empty text, so every row has all its keys.
QVariantMap matchVariant(const records::HybridRecallMatch& match) {
  return {
      {QStringLiteral("id"), qText(match.id())},
      {QStringLiteral("path"), qText(match.path)},
      {QStringLiteral("snippet"), qText(match.snippet)},
      {QStringLiteral("project"), qText(match.project.value_or(std::string()))},
      {QStringLiteral("memoryType"), qText(match.memory_type.value_or(std::string()))},
      {QStringLiteral("matchModeLabel"), qText(match.matchModeLabel())},
      {QStringLiteral("scoreText"), qText(match.scoreText())},
  };
}

}  // namespace

RecallModel::RecallModel(CommandSession& session, const DriveModel& drive, QObject* parent)
    : QObject(parent), session_(session), drive_(drive) {
  // Hits of another workspace are not this one's.
  connect(&drive_, &DriveModel::workspacePathChanged, this, [this] {
    // The dropped answer will not clear the loading flag, so it is cleared here along with the
    // hits.
    ++generation_;
    setResults({});
    setLoading(false);
  });
}

void RecallModel::runRecall(const QString& query) {
  const QString trimmed = query.trimmed();
  setQuery(trimmed);
  // Every request voids the older ones, an emptied query too.
  const qint64 generation = ++generation_;
  // An empty query runs no command and resets hits, error and loading at once.
  if (trimmed.isEmpty()) {
    setResults({});
    setError({});
    setLoading(false);
    return;
  }
  setLoading(true);
  setError({});
  const QString workspace = drive_.workspacePath();
  // The "--" ends the options, so a query such as "-x" is taken as search text and not as a flag.
  session_.run(
      drive_.base() + QStringList{QStringLiteral("recall"), QStringLiteral("--limit"), QString::number(kLimit),
                                  QStringLiteral("--"), trimmed},
      this, [this, generation, workspace](const bridge::CommandOutcome& outcome) {
        // Whoever made this answer stale has already set the loading flag, so it is left alone.
        if (generation != generation_ || workspace != drive_.workspacePath()) {
          return;
        }
        if (outcome.succeeded) {
          auto matches = records::decodeRecallMatches(outcome.output.toStdString());
          if (matches) {
            setResults(std::move(*matches));
            setLoading(false);
            return;
          }
          setError(QStringLiteral("Couldn’t read the recall answer: ") + QString::fromStdString(matches.error()));
        } else {
          setError(CommandSession::friendly(outcome.error));
        }
        // Both failure paths arrive here. The hits are emptied so that those of an earlier query
        // do not stand under the new one.
        setResults({});
        setLoading(false);
      });
}

QString RecallModel::fileLocation(const QString& path) const {
  const auto& overview = drive_.overviewRecord();
  // Without a mounted or linked folder there is nothing on disk to resolve against, so the
  // location is empty.
  if (!overview || !(overview->mount.native || overview->mount.linked)) {
    return {};
  }
  return memoryFileIn(drive_.mountPath(), path).value_or(QString());
}

void RecallModel::openMatch(const QString& path) {
  const QString file = fileLocation(path);
  // An empty location skips the open call and goes straight to the notice, which names the hit's
  // path as given.
  if (file.isEmpty() || !openFileOrOfferPath(drive_.services(), session_, file, path)) {
    session_.show(QStringLiteral("Couldn’t open ") + path, true);
  }
}

void RecallModel::revealMatch(const QString& path) {
  const QString file = fileLocation(path);
  const auto& reveal = drive_.services().revealFile;
  // The service may be unset, so it is tested before the call. A missing service, no file and a
  // failed reveal give the same notice.
  if (file.isEmpty() || !reveal || !reveal(file)) {
    session_.show(QStringLiteral("Couldn’t show ") + path + QStringLiteral(" in Files"), true);
  }
}

void RecallModel::copyPath(const QString& path) { session_.copyString(path, QStringLiteral("Copied path ") + path); }

void RecallModel::copySnippet(const QString& snippet) {
  session_.copyString(snippet, QStringLiteral("Copied snippet to clipboard"));
}

void RecallModel::setResults(std::vector<records::HybridRecallMatch> results) {
  // An equal answer leaves the rows untouched.
  if (results_ == results) {
    return;
  }
  // Stored first, because the rows are built from the member and the parameter is empty after the
  // move.
  results_ = std::move(results);
  hits_.setRowsOf(results_, matchVariant);
}

void RecallModel::setQuery(const QString& query) {
  if (query_ != query) {
    query_ = query;
    emit queryChanged();
  }
}

void RecallModel::setLoading(bool loading) {
  if (loading_ != loading) {
    loading_ = loading;
    emit loadingChanged();
  }
}

void RecallModel::setError(const QString& error) {
  if (error_ != error) {
    error_ = error;
    emit errorChanged();
  }
}

}  // namespace olto_app
