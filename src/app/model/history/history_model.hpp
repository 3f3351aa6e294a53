#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include "model/drive/drive_model.hpp"
#include "model/history/revision_list.hpp"
#include "model/session/command_session.hpp"
#include "model/session/sheet_router.hpp"
#include "records/revision_history.hpp"
#include "text/relative_time.hpp"

namespace olto_app {

struct HistoryModelOptions {
  text::Clock now = text::systemNow;
};

// The workspace's recent revisions and the ways back: a forward undo of a
// whole revision, the revert of one change, and the recovery of a revision
// into a new folder. Every commit is the owner's, with a summary beginning
// "Undo rev " and leave to touch agent-instruction files.
class HistoryModel : public QObject {
  Q_OBJECT
  // The revisions of the last load, newest first (see revisionVariant for
  // the members), as rows that a reload changes in place.
  Q_PROPERTY(olto_app::RevisionList* revisions READ revisions CONSTANT FINAL)
  // False until the first load, to tell loading from an empty history.
  Q_PROPERTY(bool historyLoaded READ historyLoaded NOTIFY revisionsListed FINAL)

 public:
  HistoryModel(CommandSession& session, SheetRouter& sheets, DriveModel& drive, HistoryModelOptions options,
               QObject* parent = nullptr);

  RevisionList* revisions() { return &revisionList_; }
  bool historyLoaded() const { return revisions_.has_value(); }

  // Reloads the last 30 revisions unless `force` is false and some are
  // loaded; a failed load changes nothing and says nothing.
  // Virtual, as the other actions: the screens' tests give a model that
  // records them instead.
  Q_INVOKABLE virtual void loadHistory(bool force);
  // All changes of a listed revision (see changeVariants), read again from
  // the log's output; empty for another.
  Q_INVOKABLE virtual QVariantList changesOf(const QString& sequence);
  // A revision map of `revisions`.
  Q_INVOKABLE virtual void undoRevision(const QVariantMap& revision);
  // A change map of a revision map, and that revision.
  Q_INVOKABLE virtual void restoreFile(const QVariantMap& change, const QVariantMap& revision);
  Q_INVOKABLE virtual void recover(const QString& sequence);

 signals:
  // A load's revisions are in `revisions`, or another workspace emptied it.
  void revisionsListed();

 protected:
  // A log's output as the feed lists it: the revisions, their rows, and the
  // output (read again for an expanded card). Made off the window thread.
  struct Listing {
    std::vector<records::ListedRevision> revisions;
    QVariantList rows;
    QByteArray log;
  };
  // The listing shown, or none.
  void setListing(std::optional<Listing> listing);

 private:
  static std::optional<Listing> listingOf(records::ListingParser& parser, QByteArray output, text::TimePoint now);
  // Warms `parser` on the reads' thread with the listing shown, if any.
  void warmUpWhileReading(const std::shared_ptr<records::ListingParser>& parser);
  void packKeptLog();
  // Ends an undo or revert: the notice, then idle, then everything reloaded.
  void endAction(const QString& notice, bool error);

  CommandSession& session_;
  SheetRouter& sheets_;
  DriveModel& drive_;
  HistoryModelOptions options_;
  std::optional<std::vector<records::ListedRevision>> revisions_;
  // Kept for the changes of an expanded card, which the list leaves out;
  // packed off the window thread once its rows are shown.
  QByteArray log_;
  bool logPacked_ = false;
  QHash<QString, QVariantList> expandedChanges_;
  // From the activity sheet's request to the end of that turn: the sheet's
  // own reload is the one already started.
  bool sheetReloadStarted_ = false;
  // Loads are numbered as they start; an answer older than the one shown is
  // dropped, as loads may overlap and end in any order.
  quint64 loadsStarted_ = 0;
  quint64 loadShown_ = 0;
  RevisionList revisionList_;
};

}  // namespace olto_app
