#include "model/history/history_model.hpp"

#include <algorithm>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QVariantList>

#include "model/history/history_variant.hpp"
#include "model/history/single_change_revert.hpp"
#include "model/support/command_line.hpp"
#include "model/support/packed_bytes.hpp"
#include "model/support/qt_text.hpp"

namespace olto_app {

namespace {

constexpr char kHistoryLimit[] = "30";
// A collapsed card shows three changes; a card shows all only when expanded.
constexpr std::size_t kListedChanges = 3;

std::optional<std::uint64_t> numberOf(const QString& sequence) {
  return records::revisionNumber(sequence.toStdString());
}

// A log read where it is, with the zeroed bytes the parser reads past its
// end (a large buffer grows by moving its pages, not by a copy).
records::Read<std::vector<records::ListedRevision>> readListing(records::ListingParser& parser, QByteArray& log,
                                                                std::optional<std::string_view> wholeSequence) {
  const qsizetype size = log.size();
  log.resize(size + qsizetype(records::kReadPadding), '\0');
  log.truncate(size);
  return parser.read(std::string_view(log.constData(), std::size_t(size)), kListedChanges, wholeSequence);
}

}  // namespace

HistoryModel::HistoryModel(CommandSession& session, SheetRouter& sheets, DriveModel& drive, HistoryModelOptions options,
                           QObject* parent)
    : QObject(parent), session_(session), sheets_(sheets), drive_(drive), options_(std::move(options)) {
  connect(&drive_, &DriveModel::workspaceRefreshed, this, [this] { loadHistory(true); });
  // What was listed belongs to the workspace shown before.
  connect(&drive_, &DriveModel::workspacePathChanged, this, [this] { setListing(std::nullopt); });
  // The activity sheet reloads the history as it is made; its command starts
  // as soon as the sheet is asked for, before the screens make the sheet, so
  // that it runs while the sheet's files load, and stands for the sheet's own
  // reload in the same turn.
  connect(&sheets_, &SheetRouter::activeSheetChanging, this, [this](const QString& sheet) {
    if (sheet != QStringLiteral("activity") || sheetReloadStarted_) {
      return;
    }
    loadHistory(true);
    sheetReloadStarted_ = true;
    QMetaObject::invokeMethod(this, [this] { sheetReloadStarted_ = false; }, Qt::QueuedConnection);
  });
}

void HistoryModel::loadHistory(bool force) {
  if (!force && revisions_) {
    return;
  }
  if (std::exchange(sheetReloadStarted_, false)) {
    return;
  }
  const QString workspace = drive_.workspacePath();
  const quint64 load = ++loadsStarted_;
  // Used on the reads' thread only: warmed while the command runs, then reading its output.
  auto parser = std::make_shared<records::ListingParser>();
  session_.readInBackground(
      drive_.base() + QStringList{QStringLiteral("log"), QStringLiteral("--limit"), QLatin1String(kHistoryLimit)}, this,
      [this, workspace, load, parser, now = options_.now](bridge::CommandOutcome outcome) -> std::function<void()> {
        // A failed load changes nothing and says nothing.
        if (!outcome.succeeded) {
          return {};
        }
        auto listing = std::make_shared<std::optional<Listing>>(listingOf(*parser, std::move(outcome.output), now()));
        if (!*listing) {
          return {};
        }
        // Back on the window thread.
        return [this, workspace, load, listing] {
          // An answer about the workspace shown before is not this one's history, nor
          // one older than the list shown.
          if (workspace != drive_.workspacePath() || load < loadShown_) {
            return;
          }
          loadShown_ = load;
          // The figures beside the feed follow its newest revision.
          if (!(*listing)->revisions.empty()) {
            if (const std::optional<std::uint64_t> newest = (*listing)->revisions.front().revision.number()) {
              drive_.revisionSeen(*newest);
            }
          }
          setListing(std::move(*listing));
          packKeptLog();
        };
      });
  warmUpWhileReading(parser);
}

void HistoryModel::warmUpWhileReading(const std::shared_ptr<records::ListingParser>& parser) {
  if (!revisions_) {
    return;
  }
  // Queued after the command's start, so it runs while the command does.
  session_.workInBackground(this, [parser, log = log_, packed = logPacked_]() -> std::function<void()> {
    std::optional<QByteArray> earlier = packed ? unpacked(log) : std::optional<QByteArray>(log);
    if (!earlier) {
      return {};
    }
    // Blanks after the listing give the parser room for one a quarter larger.
    const qsizetype room = earlier->size() + earlier->size() / 4;
    earlier->resize(room + qsizetype(records::kReadPadding), ' ');
    parser->warmUp(std::string_view(earlier->constData(), std::size_t(room)));
    return {};
  });
}

void HistoryModel::packKeptLog() {
  session_.workInBackground(this, [this, log = log_, load = loadShown_]() -> std::function<void()> {
    QByteArray packedLog = packed(log);
    if (packedLog.isEmpty()) {
      return {};
    }
    return [this, load, packedLog = std::move(packedLog)] {
      if (load == loadShown_ && revisions_ && !logPacked_) {
        log_ = packedLog;
        logPacked_ = true;
      }
    };
  });
}

QVariantList HistoryModel::changesOf(const QString& sequence) {
  if (const auto cached = expandedChanges_.constFind(sequence); cached != expandedChanges_.cend()) {
    return *cached;
  }
  if (!revisions_) {
    return {};
  }
  const std::string wanted = sequence.toStdString();
  std::optional<QByteArray> log = logPacked_ ? unpacked(log_) : std::optional<QByteArray>(log_);
  if (!log) {
    return {};
  }
  records::ListingParser parser;
  const auto listed = readListing(parser, *log, wanted);
  if (!listed) {
    return {};
  }
  for (const records::ListedRevision& revision : *listed) {
    if (revision.revision.sequence == wanted) {
      return *expandedChanges_.insert(sequence, changeVariants(revision.revision));
    }
  }
  return {};
}

std::optional<HistoryModel::Listing> HistoryModel::listingOf(records::ListingParser& parser, QByteArray output,
                                                            text::TimePoint now) {
  auto listed = readListing(parser, output, std::nullopt);
  if (!listed) {
    return std::nullopt;
  }
  Listing listing{std::move(*listed), {}, std::move(output)};
  listing.rows.reserve(qsizetype(listing.revisions.size()));
  for (const records::ListedRevision& revision : listing.revisions) {
    listing.rows.append(revisionVariant(revision, now));
  }
  return listing;
}

void HistoryModel::setListing(std::optional<Listing> listing) {
  if (!listing && !revisions_) {
    return;
  }
  expandedChanges_.clear();
  if (!listing) {
    revisions_.reset();
    log_.clear();
    logPacked_ = false;
    revisionList_.setRows({});
  } else {
    revisions_ = std::move(listing->revisions);
    log_ = std::move(listing->log);
    logPacked_ = false;
    revisionList_.setRows(listing->rows);
  }
  emit revisionsListed();
}

void HistoryModel::undoRevision(const QVariantMap& revision) {
  if (!session_.idle()) {
    return;
  }
  const QString sequence = revision.value(QStringLiteral("sequence")).toString();
  if (numberOf(sequence).value_or(0) == 0) {
    session_.show(QStringLiteral("Cannot undo the initial revision"), true);
    return;
  }
  const qlonglong changes = revision.value(QStringLiteral("changeCount")).toLongLong();
  if (changes == 0) {
    session_.show(QStringLiteral("Revision ") + sequence + QStringLiteral(" has no file changes to undo"), true);
    return;
  }
  session_.setBusy(QStringLiteral("Undoing rev ") + sequence + QStringLiteral("…"));
  const QStringList arguments = drive_.base() +
                                QStringList{QStringLiteral("undo"), QStringLiteral("--revision"), sequence} +
                                ownerCommitOptions(QStringLiteral("Undo rev ") + sequence);
  session_.run(arguments, this, [this, sequence, changes](const bridge::CommandOutcome& outcome) {
    if (!outcome.succeeded) {
      endAction(CommandSession::friendly(outcome.error), true);
      return;
    }
    endAction(QStringLiteral("Undid rev ") + sequence + QStringLiteral(" (") + QString::number(changes) +
                  QStringLiteral(" change") + (changes == 1 ? QString() : QStringLiteral("s")) +
                  QStringLiteral(") as a new forward revision"),
              false);
  });
}

void HistoryModel::restoreFile(const QVariantMap& change, const QVariantMap& revision) {
  if (!session_.idle()) {
    return;
  }
  const QString sequence = revision.value(QStringLiteral("sequence")).toString();
  const std::optional<std::uint64_t> number = numberOf(sequence);
  if (number.value_or(0) == 0) {
    session_.show(QStringLiteral("Cannot revert before revision 1"), true);
    return;
  }
  const records::ChangeRecord record = changeFromVariant(change);
  const auto displayPath = record.displayPath();
  const QString path = displayPath ? QString::fromStdString(*displayPath) : QStringLiteral("file");
  session_.setBusy(QStringLiteral("Restoring ") + fileNameOf(displayPath) + QStringLiteral("…"));
  auto* revert = new SingleChangeRevert(session_, drive_.base(), record, QString::number(*number - 1), sequence, this);
  revert->start([this, path](const SingleChangeRevert::Outcome& outcome) {
    if (outcome.error) {
      endAction(*outcome.error, true);
    } else if (outcome.committed) {
      endAction(QStringLiteral("Restored ") + path + QStringLiteral(" via forward revert revision"), false);
    } else {
      endAction(QStringLiteral("Nothing to restore for ") + path, true);
    }
  });
}

void HistoryModel::endAction(const QString& notice, bool error) {
  session_.show(notice, error);
  session_.setBusy({});
  loadHistory(true);
  drive_.refresh();
}

void HistoryModel::recover(const QString& sequence) {
  // Without the desktop's folder panel recovery is unavailable.
  if (!session_.idle() || !drive_.services().chooseFolder) {
    return;
  }
  const FolderRequest panel{QStringLiteral("Choose a new, empty folder for revision ") + sequence,
                            QStringLiteral("Recover To"), QString()};
  drive_.services().chooseFolder(panel, [self = QPointer<HistoryModel>(this), sequence](std::optional<QString> folder) {
    if (!self || !folder) {
      return;
    }
    const QString path = QDir::cleanPath(*folder);
    const bool started = self->session_.perform(
        QStringLiteral("Recovering revision ") + sequence + QStringLiteral("…"),
        self->drive_.base() + QStringList{QStringLiteral("checkout"), path, QStringLiteral("--revision"), sequence},
        QStringLiteral("Revision ") + sequence + QStringLiteral(" recovered to ") + QFileInfo(path).fileName());
    // The outcome shows in the main window.
    if (started) {
      self->sheets_.closeSheet(QStringLiteral("activity"));
    }
  });
}

}  // namespace olto_app
