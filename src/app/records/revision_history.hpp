#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_fields.hpp"

namespace olto_app::records {

// A revision number: unsigned 64-bit decimal digits after an optional "+";
// none for any other text.
std::optional<std::uint64_t> revisionNumber(std::string_view sequence);

// Who made a revision: the log prints a bare text or an object.
struct RevisionActor {
  std::string actor;
  std::optional<std::string> session;
  std::optional<std::string> task;
  std::optional<std::string> summary;
};

// One file-tree entry as the log prints it.
struct EntryRef {
  std::optional<std::string> path;
  std::optional<std::string> node_id;
  std::optional<std::string> version;
  std::optional<std::string> kind;
  // Permission bits only: set-id and sticky bits are never carried on.
  std::optional<std::uint32_t> mode;
  std::optional<std::string> length;
  std::optional<std::string> content_id;
  std::optional<std::string> file_version;
  std::optional<std::string> symlink;
};

struct ChangeRecord {
  std::optional<std::string> operation;
  std::optional<EntryRef> before;
  std::optional<EntryRef> after;
  std::optional<std::string> path;

  std::optional<std::string> displayPath() const;
  std::string operationBadge() const;
};

struct Revision {
  std::string sequence;
  std::string timestamp;
  std::optional<RevisionActor> actor;
  std::optional<std::vector<ChangeRecord>> changes;

  const std::string& id() const { return sequence; }
  std::optional<std::uint64_t> number() const { return revisionNumber(sequence); }
  std::string actorName() const;
  std::string actorBadge() const;
  std::string summary() const;
};

struct HistoryEnvelope {
  std::vector<Revision> data;
};

// A revision as the feed lists it: the record with only its first changes
// kept, how many it has, and its summary over all of them.
struct ListedRevision {
  Revision revision;
  std::size_t changeCount = 0;
  std::string summary;
};

// The owner's own actor names; only these get the owner's badge and tint.
bool isOwnerActor(std::string_view actor);

// An entry's or operation's "mode": a JSON number of 32 bits, of which only
// the permission bits are kept.
Read<std::optional<std::uint32_t>> readPermissionMode(const nlohmann::json& object);
Read<std::optional<std::uint32_t>> permissionBits(std::uint64_t mode);

// The path a change shows: its new entry's, its old entry's, or its own.
template <class Change>
auto displayPathOf(const Change& change) -> decltype(change.path) {
  if (change.after && change.after->path) {
    return change.after->path;
  }
  if (change.before && change.before->path) {
    return change.before->path;
  }
  return change.path;
}

// A revision's summary, gathered change by change: the first two distinct
// paths, else the actor's own summary, else "No file changes".
class SummaryPaths {
 public:
  void add(const std::optional<std::string_view>& path);
  std::string text(const std::optional<RevisionActor>& actor) const;

 private:
  std::vector<std::string> paths_;
};

Read<RevisionActor> readRevisionActor(const nlohmann::json& value);
Read<EntryRef> readEntryRef(const nlohmann::json& value);
// The log command's whole standard output, every change of every revision.
Read<HistoryEnvelope> decodeHistoryEnvelope(std::string_view output);

// The output as the feed lists it: every revision is read and checked whole
// (a broken change fails it all), but only its first `keptChanges` changes
// are kept, all of them for the revision `wholeSequence` names. The parser's
// buffers, several times the output's size, are freed on return rather than
// held between reloads.
Read<std::vector<ListedRevision>> readHistoryListing(std::string_view output, std::size_t keptChanges,
                                                     std::optional<std::string_view> wholeSequence = std::nullopt);

// The parser reads up to kReadPadding bytes past a padded output's end, so
// its buffer must hold that many more, initialised (their values do not
// matter): an output is then read where it is rather than from a copy.
inline constexpr std::size_t kReadPadding = 64;

// Reads padded listings, as readHistoryListing does, with one parser whose
// buffers can be put in place ahead. They are fresh memory, and the first
// touch of each page faults: for a log of 1.5 MB that is most of a read's
// time. Warmed with the listing read before, on a thread that waits for the
// command anyway, they are in place when the new output comes.
class ListingParser {
 public:
  ListingParser();
  ~ListingParser();
  ListingParser(const ListingParser&) = delete;
  ListingParser& operator=(const ListingParser&) = delete;

  // Reads `padded` once: the listing read before, followed by blanks to the
  // size of the listings it is to read without new buffers.
  void warmUp(std::string_view padded);
  Read<std::vector<ListedRevision>> read(std::string_view padded, std::size_t keptChanges,
                                         std::optional<std::string_view> wholeSequence = std::nullopt);

 private:
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
};

}  // namespace olto_app::records
