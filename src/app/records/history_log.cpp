// Reads the log command's output. A log of 30 revisions with 1,000 changes
// each is some 30 MB of indented JSON; simdjson reads and checks it in a
// fraction of what a tree of nlohmann values costs, and the changes the feed
// does not show are checked without being copied.

#include <algorithm>
#include <array>
#include <limits>

#include <simdjson.h>

#include "records/revision_history.hpp"

namespace olto_app::records {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// An alias of std::optional that marks a value read from an object's member: empty means the key
// was absent or null. Failures travel separately in Read, so Read<Member<T>> tells broken, absent
// and present apart.
template <class T>
using Member = std::optional<T>;
using Found = std::optional<element>;

// Integers and fractions share the default branch, so a failure message calls both 12 and 1.5 a
// number.
std::string_view typeName(element value) {
  switch (value.type()) {
    case element_type::ARRAY:
      return "array";
    case element_type::OBJECT:
      return "object";
    case element_type::STRING:
      return "string";
    case element_type::BOOL:
      return "boolean";
    case element_type::NULL_VALUE:
      return "null";
    default:
      return "number";
  }
}

// A number under "path" gives: type mismatch at "path": expected string, found number. Only the
// type is named, so the message does not carry the value itself.
std::string wrongType(std::string_view key, std::string_view expected, element value) {
  return "type mismatch at \"" + std::string(key) + "\": expected " + std::string(expected) + ", found " +
         std::string(typeName(value));
}

// An object's members under `keys`, by position. Null counts as absent, and a
// key given twice counts with its last value, as in a tree of values.
template <std::size_t N>
Read<std::array<Found, N>> membersOf(element value, std::string_view what, const std::array<std::string_view, N>& keys) {
  simdjson::dom::object object;
  if (value.get(object) != simdjson::SUCCESS) {
    return readFailure(wrongType(what, "object", value));
  }
  // Slots start empty, and a key that does not occur leaves its slot so. Callers decide whether
  // that is a failure.
  std::array<Found, N> found;
  // The program prints the keys in the order given, so the search starts
  // after the key found last.
  std::size_t next = 0;
  // Keys outside `keys` match no slot and are skipped without a type check, leaving `next` where
  // it was.
  for (const simdjson::dom::key_value_pair field : object) {
    for (std::size_t step = 0; step < N; ++step) {
      // The modulo wraps the search round. With 4 keys and key 3 found last, `next` is 4, and the
      // steps try 0, 1, 2, 3. Keys in the expected order therefore match at the first comparison,
      // while any other order still matches within N.
      const std::size_t i = (next + step) % N;
      if (field.key == keys[i]) {
        // Assigning even when the value is null lets a later null erase an earlier value of the
        // same key, which keeps the last-value rule.
        found[i] = field.value.is_null() ? Found() : Found(field.value);
        next = i + 1;
        break;
      }
    }
  }
  return found;
}

// The view returned points into the parser's buffers and is valid only until that parser parses
// again or is destroyed. Text that must live longer goes through `owned`.
Read<Member<std::string_view>> optionalTextOf(const Found& value, std::string_view key) {
  if (!value) {
    return Member<std::string_view>();
  }
  std::string_view text;
  if (value->get(text) != simdjson::SUCCESS) {
    return readFailure(wrongType(key, "string", *value));
  }
  return Member<std::string_view>(text);
}

// Builds on optionalTextOf, so a null member is reported as a missing key and not as a type
// mismatch. An empty string is present and passes.
Read<std::string_view> requiredTextOf(const Found& value, std::string_view key) {
  OLTO_READ(const Member<std::string_view> text, optionalTextOf(value, key));
  if (!text) {
    return readFailure(missingKey(key));
  }
  return *text;
}

Read<Member<std::uint32_t>> permissionModeOf(const Found& value) {
  if (!value) {
    return Member<std::uint32_t>();
  }
  // Negative numbers are caught first because the unsigned read below would also refuse them, and
  // they would then be reported as a wrong type. So -1 is out of range, while 1.5 or "420" is a
  // type mismatch.
  if (value->type() == element_type::INT64 && value->get_int64().value_unsafe() < 0) {
    return readFailure("number out of range at \"mode\"");
  }
  std::uint64_t mode = 0;
  if (value->get(mode) != simdjson::SUCCESS) {
    return readFailure(wrongType("mode", "unsigned integer", *value));
  }
  return permissionBits(mode);
}

// Copies the text out of the parser's buffers and keeps absent distinct from empty: no text stays
// nullopt, and "" becomes an empty string.
std::optional<std::string> owned(const Member<std::string_view>& text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// An entry as read: its texts still point into the parsed document.
struct EntryView {
  Member<std::string_view> path;
  Member<std::string_view> node_id;
  Member<std::string_view> version;
  Member<std::string_view> kind;
  Member<std::uint32_t> mode;
  Member<std::string_view> length;
  Member<std::string_view> content_id;
  Member<std::string_view> file_version;
  Member<std::string_view> symlink;

  // Makes the owning copy, which is what may outlive the parser. It is separate from reading so
  // that a change beyond the kept number costs no string copies. The initializers follow
  // EntryRef's field order, so a change there must be matched here.
  EntryRef record() const {
    return EntryRef{owned(path),   owned(node_id),    owned(version),      owned(kind),   mode,
                    owned(length), owned(content_id), owned(file_version), owned(symlink)};
  }
};

// Like EntryView, this borrows its texts from the parsed document. readRevision reads each change
// into one and calls `record` only for those it keeps.
struct ChangeView {
  Member<std::string_view> operation;
  std::optional<EntryView> before;
  std::optional<EntryView> after;
  Member<std::string_view> path;

  ChangeRecord record() const {
    return ChangeRecord{owned(operation), before ? std::optional(before->record()) : std::nullopt,
                        after ? std::optional(after->record()) : std::nullopt, owned(path)};
  }
};

Read<EntryView> readEntry(element value) {
  static constexpr std::array<std::string_view, 9> keys = {
      "path", "node_id", "version", "kind", "mode", "length", "content_id", "file_version", "symlink"};
  constexpr std::size_t kMode = 4;
  OLTO_READ(const auto found, membersOf(value, "entry", keys));
  EntryView entry;
  // Parallel to `keys`: position i names the field that takes keys[i]. Slot 4 is null because
  // "mode" is a number, so adding or moving a key means changing both arrays and kMode together.
  Member<std::string_view>* const texts[] = {&entry.path,   &entry.node_id,    &entry.version,
                                             &entry.kind,   nullptr,           &entry.length,
                                             &entry.content_id, &entry.file_version, &entry.symlink};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The order of the tests matters: kMode is ruled out before the null pointer in its slot could
    // be followed, and an absent member is ruled out before `emplace` would mark the field as
    // present. `emplace` then hands simdjson the new string_view to fill.
    if (i != kMode && found[i] && found[i]->get(texts[i]->emplace()) != simdjson::SUCCESS) {
      return readFailure(wrongType(keys[i], "string", *found[i]));
    }
  }
  // An absent mode yields an empty optional; a present one that cannot be read fails the entry.
  OLTO_READ(entry.mode, permissionModeOf(found[kMode]));
  return entry;
}

// An absent or null side is fine and gives an empty optional, but a side that is present and
// broken fails the whole change.
Read<std::optional<EntryView>> optionalEntry(const Found& value) {
  if (!value) {
    return std::optional<EntryView>();
  }
  OLTO_READ(EntryView entry, readEntry(*value));
  return std::optional<EntryView>(entry);
}

Read<ChangeView> readChange(element value) {
  static constexpr std::array<std::string_view, 4> keys = {"operation", "before", "after", "path"};
  OLTO_READ(const auto found, membersOf(value, "changes", keys));
  ChangeView change;
  OLTO_READ(change.operation, optionalTextOf(found[0], keys[0]));
  // Both sides go through readEntry, which labels a value that is not an object as "entry",
  // whichever side it came from.
  OLTO_READ(change.before, optionalEntry(found[1]));
  OLTO_READ(change.after, optionalEntry(found[2]));
  OLTO_READ(change.path, optionalTextOf(found[3], keys[3]));
  return change;
}

Read<RevisionActor> readActor(element value) {
  // An actor may be a plain string instead of an object. The string becomes the name and the
  // session, task and summary stay empty. Any other type falls through to membersOf, which reports
  // that it expected an object.
  std::string_view bare;
  if (value.get(bare) == simdjson::SUCCESS) {
    return RevisionActor{std::string(bare), std::nullopt, std::nullopt, std::nullopt};
  }
  static constexpr std::array<std::string_view, 4> keys = {"actor", "session", "task", "summary"};
  OLTO_READ(const auto found, membersOf(value, "actor", keys));
  RevisionActor actor;
  OLTO_READ(const Member<std::string_view> name, optionalTextOf(found[0], keys[0]));
  // An object without a name, or with a null one, reads as "local". An empty name is present and
  // is kept as it is.
  actor.actor = name.value_or("local");
  OLTO_READ(const Member<std::string_view> session, optionalTextOf(found[1], keys[1]));
  OLTO_READ(const Member<std::string_view> task, optionalTextOf(found[2], keys[2]));
  OLTO_READ(const Member<std::string_view> summary, optionalTextOf(found[3], keys[3]));
  actor.session = owned(session);
  actor.task = owned(task);
  actor.summary = owned(summary);
  return actor;
}

Read<ListedRevision> readRevision(element value, std::size_t keptChanges, std::optional<std::string_view> wholeSequence) {
  static constexpr std::array<std::string_view, 4> keys = {"sequence", "timestamp", "actor", "changes"};
  OLTO_READ(const auto found, membersOf(value, "data", keys));
  ListedRevision listed;
  Revision& revision = listed.revision;
  OLTO_READ(const std::string_view sequence, requiredTextOf(found[0], keys[0]));
  OLTO_READ(const std::string_view timestamp, requiredTextOf(found[1], keys[1]));
  revision.sequence = sequence;
  revision.timestamp = timestamp;
  // Without an actor the revision keeps its default one. The braces are needed because OLTO_READ
  // expands to several statements.
  if (found[2]) {
    OLTO_READ(revision.actor, readActor(*found[2]));
  }
  SummaryPaths paths;
  if (found[3]) {
    simdjson::dom::array changes;
    if (found[3]->get(changes) != simdjson::SUCCESS) {
      return readFailure(wrongType(keys[3], "array", *found[3]));
    }
    // An empty wholeSequence equals no sequence, so keptChanges then applies to every revision. A
    // matching revision gets the largest size as its limit and keeps all its changes.
    const std::size_t kept = wholeSequence == sequence ? std::numeric_limits<std::size_t>::max() : keptChanges;
    // Created before the loop so that an empty array gives an empty list, while an absent
    // "changes" leaves the list unset.
    revision.changes.emplace();
    for (const element item : changes) {
      // Every change is read, including those beyond the limit, so a broken one anywhere fails the
      // revision. With a limit of 2 and 5 changes, the first 2 are stored, the count rises by 5
      // and all 5 paths go to the summary.
      OLTO_READ(const ChangeView change, readChange(item));
      paths.add(displayPathOf(change));
      if (revision.changes->size() < kept) {
        revision.changes->push_back(change.record());
      }
      ++listed.changeCount;
    }
  }
  // Built after the loop and after the actor is read, since the text draws on both.
  listed.summary = paths.text(revision.actor);
  return listed;
}

// Parses one document and hands its root to `reader`.
template <class Reader>
auto readDocument(std::string_view text, Reader reader) -> decltype(reader(element())) {
  // The parser owns the memory behind every element and string_view, and dies when this function
  // returns. The reader must therefore return a result that owns its texts.
  simdjson::dom::parser parser;
  element document;
  if (parser.parse(text.data(), text.size()).get(document) != simdjson::SUCCESS) {
    return readFailure(unreadableDocument());
  }
  return reader(document);
}

Read<std::vector<ListedRevision>> readListing(element document, std::size_t keptChanges,
                                              std::optional<std::string_view> wholeSequence) {
  OLTO_READ(const auto found, membersOf(document, "revisions", std::array<std::string_view, 1>{"data"}));
  // A document with no "data", or a null one, is a failure; an empty array is a valid listing of
  // no revisions.
  if (!found[0]) {
    return readFailure(missingKey("data"));
  }
  simdjson::dom::array data;
  if (found[0]->get(data) != simdjson::SUCCESS) {
    return readFailure(wrongType("data", "array", *found[0]));
  }
  std::vector<ListedRevision> revisions;
  for (const element item : data) {
    // One broken revision fails the whole listing, so callers do not get a partial result.
    OLTO_READ(ListedRevision revision, readRevision(item, keptChanges, wholeSequence));
    revisions.push_back(std::move(revision));
  }
  return revisions;
}

// The conflict records hold their entries and actors as parsed values.
std::string textOf(const nlohmann::json& value) {
  // The indent of -1 gives compact output. The replace handler substitutes the Unicode replacement
  // character for invalid UTF-8, where the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Read<std::vector<ListedRevision>> readHistoryListing(std::string_view output, std::size_t keptChanges,
                                                     std::optional<std::string_view> wholeSequence) {
  // The output with the zeroed tail the parser reads past the end.
  std::vector<char> padded(output.size() + kReadPadding, '\0');
  std::copy(output.begin(), output.end(), padded.begin());
  // The view covers only the output, leaving the padding outside the JSON text but inside the
  // allocation. `padded` must live until the read ends, as it does here.
  return ListingParser().read(std::string_view(padded.data(), output.size()), keptChanges, wholeSequence);
}

// Holds the simdjson parser, whose buffers are reused from one parse to the next. Each parse
// overwrites the last document, so elements from an earlier one must no longer be used.
struct ListingParser::Buffers {
  simdjson::dom::parser parser;
};

ListingParser::ListingParser() : buffers_(std::make_unique<Buffers>()) {}

// Defined here, where Buffers is complete, because the unique_ptr has to be able to delete it.
ListingParser::~ListingParser() = default;

// As with `read`, kReadPadding readable bytes must follow the text, since `false` tells simdjson
// not to copy it into a padded buffer of its own. The parse result is discarded.
void ListingParser::warmUp(std::string_view padded) {
  // Only the buffers matter: a listing that does not parse warms them as far as it went.
  static_cast<void>(buffers_->parser.parse(padded.data(), padded.size(), false).error());
}

Read<std::vector<ListedRevision>> ListingParser::read(std::string_view padded, std::size_t keptChanges,
                                                      std::optional<std::string_view> wholeSequence) {
  // Stops the build if simdjson ever needs more padding than callers are told to provide.
  static_assert(kReadPadding >= simdjson::SIMDJSON_PADDING);
  element document;
  if (buffers_->parser.parse(padded.data(), padded.size(), false).get(document) != simdjson::SUCCESS) {
    return readFailure(unreadableDocument());
  }
  // The elements stay valid during this call because nothing parses again until readListing has
  // finished with them.
  return readListing(document, keptChanges, wholeSequence);
}

// Keeps every change by passing the largest limit, then moves out just the revisions, dropping the
// summaries and change counts.
Read<HistoryEnvelope> decodeHistoryEnvelope(std::string_view output) {
  OLTO_READ(std::vector<ListedRevision> listed,
            readHistoryListing(output, std::numeric_limits<std::size_t>::max()));
  HistoryEnvelope history;
  history.data.reserve(listed.size());
  for (ListedRevision& revision : listed) {
    history.data.push_back(std::move(revision.revision));
  }
  return history;
}

// Writes the value out as JSON and parses it again with simdjson, so the conflict records and the
// log share one set of reading rules.
Read<RevisionActor> readRevisionActor(const nlohmann::json& value) { return readDocument(textOf(value), readActor); }

Read<EntryRef> readEntryRef(const nlohmann::json& value) {
  return readDocument(textOf(value), [](element document) -> Read<EntryRef> {
    OLTO_READ(const EntryView entry, readEntry(document));
    // The copy is made inside the lambda, while readDocument's parser is still alive; returning
    // the EntryView would leave its views dangling.
    return entry.record();
  });
}

}  // namespace olto_app::records
