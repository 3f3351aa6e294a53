// Collecting a plaintext copy's edits into one commit request: a walk of the
// directory in name order compared with the tree at the marker's base
// revision, then the deletions of what the base holds and the copy lost.
// Handed what a watcher saw change, it looks only at those entries and at
// the directories that arrived whole; everything else is as the base has it.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <expected>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/path.hpp"
#include "core/planner/checks.hpp"
#include "crypto/envelope/parallel.hpp"
#include "platform/file_descriptor.hpp"
#include "protocol/utf8.hpp"
#include "store/errors.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/mount/plaintext_files.hpp"
#include "store/mount/speed_scratch.hpp"
#include "store/patch/file_operation.hpp"
#include "store/checkout/checkout.hpp"
#include "store/checkout/checkout_reads.hpp"
#include "store/checkout/copy_changes.hpp"
#include "store/sqlite/ids.hpp"
#include "store/sqlite/json.hpp"
#include "store/sqlite/room.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "store/sqlite/uploads/uploads.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::sqlite {

namespace fs = std::filesystem;
namespace op = quenlatch_protocol::op;
using quenlatch_platform::FileDescriptor;
using quenlatch_platform::errno_error;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::fail;
using quenlatch_protocol::Operation;
using quenlatch_protocol::ProtocolError;

namespace {

constexpr std::uint64_t kSmallFileBytes = quenlatch_core::planner::kMaxInlineBytes;
constexpr unsigned kMaxDepth = 64;

using UploadMap = std::map<std::string, std::string, std::less<>>;

ByteView bytes_of(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// A file's bytes with its status just before and just after they were read.
struct ReadFile {
    std::string bytes;
    FileStatus before;
    FileStatus after;
};

FileDescriptor open_file(int directory, const char* name) {
    return FileDescriptor(::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
}

Result<ReadFile> read_open(int file) {
    if (::lseek(file, 0, SEEK_SET) != 0) return fail(errno_error(errno));
    struct stat before {};
    if (::fstat(file, &before) != 0) return fail(errno_error(errno));
    QL_TRY(std::string bytes, quenlatch_platform::read_all(file));
    struct stat after {};
    if (::fstat(file, &after) != 0) return fail(errno_error(errno));
    return ReadFile{std::move(bytes), FileStatus::of(before), FileStatus::of(after)};
}

// How often a file that may have changed while it was read is read in all
// before it is left to a later collection.
constexpr int kReadsOfAChangingFile = 4;

// How long a file that changed lately stays untouched before it is read
// again: a writer paused in the middle of a rewrite, as a loaded machine
// pauses it, looks settled to two reads made one right after the other.
constexpr std::chrono::milliseconds kQuietBeforeReadingAgain{200};

std::chrono::nanoseconds since_epoch(const std::timespec& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// Sleeps until the file's last change, as `status` shows it, is that quiet period old.
void wait_until_quiet(const FileStatus& status) {
    std::timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto quiet_at = std::max(since_epoch(status.modified), since_epoch(status.changed)) + kQuietBeforeReadingAgain;
    const auto left = quiet_at - since_epoch(now);
    if (left > std::chrono::nanoseconds::zero())
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(left, kQuietBeforeReadingAgain));
}

// The bytes a file held at one moment, or none while it keeps changing. A
// read counts alone when the file's status stayed the same around it and
// shows no change since a second before `stamp` (the collection's start); a
// write under way when the read began shows only at its start, so any other
// read counts only when the next one, made once the file was quiet for a
// while, finds the same bytes and status.
Result<std::optional<ReadFile>> read_settled(int file, const std::timespec& stamp) {
    const std::timespec recent{stamp.tv_sec - 1, stamp.tv_nsec};
    QL_TRY(ReadFile read, read_open(file));
    for (int reads = 1; reads < kReadsOfAChangingFile; ++reads) {
        if (unchanged_since(read.before, read.after, recent)) return read;
        wait_until_quiet(read.after);
        QL_TRY(ReadFile again, read_open(file));
        if (again.bytes == read.bytes && read.after == again.before && again.before == again.after) return again;
        read = std::move(again);
    }
    return std::nullopt;
}

// The file `name` in `directory` (a descriptor, or AT_FDCWD for a path).
Result<ReadFile> read_with_status(int directory, const char* name) {
    const FileDescriptor file = open_file(directory, name);
    if (!file.valid()) return fail(errno_error(errno));
    return read_open(file.get());
}

// Whether the base holds the file as it is.
bool same_file(const Entry* base, std::uint32_t mode, std::uint64_t size, std::string_view content_id) {
    return base != nullptr && base->kind == EntryKind::File && base->length == size && base->mode == mode &&
           base->content_id == content_id;
}

// Files are read, hashed and sealed on the workers a round at a time, and
// what each comes to is settled in walk order on the connection's thread
// while the workers read the next round. A round holds at most this many
// files per worker and stops taking more past this many bytes (two rounds
// are held at once); files larger than the last bound are sealed on the
// connection's thread, in parts, as they always were.
constexpr std::size_t kFilesPerWorker = 8;
constexpr std::uint64_t kRoundBytes = std::uint64_t{32} << 20;
constexpr std::uint64_t kSealAheadBytes = std::uint64_t{16} << 20;

// A file the walk found to read, its place among the operations kept.
struct PendingFile {
    std::size_t slot = 0;
    std::string location;  // as the file system spells it
    std::string path;
    std::uint32_t mode = 0;
    const Entry* base = nullptr;
    bool seal_ahead = false;
    FileDescriptor file;
    // What the worker made of it: none when the file kept changing while it was read.
    Result<std::optional<ReadFile>> read;
    std::string content_id;
    std::optional<upload::SealedUpload> sealed;
};

// Files being read on the workers.
struct ReadRound {
    std::vector<PendingFile> files;
    std::optional<quenlatch_crypto::envelope::ParallelRun> reads;  // last: it ends first
};

// The names in the open directory, in name order, or the system's error.
std::expected<std::vector<std::string>, int> sorted_names(int directory) {
    DIR* listing = ::fdopendir(::dup(directory));
    if (listing == nullptr) return std::unexpected(errno);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* item = ::readdir(listing)) {
        const std::string_view name = item->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0) return std::unexpected(error);
    std::ranges::sort(names);
    return names;
}

// The link's target, or the system's error.
std::expected<std::string, int> link_text(int directory, const char* name, const struct stat& status) {
    std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(directory, name, text.data(), text.size());
        if (length < 0) return std::unexpected(errno);
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
        text.resize(text.size() * 2);  // grew since its status was read
    }
}

Result<UploadMap> read_upload_map(const fs::path& directory) {
    FileDescriptor file(::open((directory / kUploadMap).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT) return UploadMap{};
        return fail(errno_error(errno));
    }
    QL_TRY(const std::string text, quenlatch_platform::read_all(file.get()));
    auto value = quenlatch_protocol::json::parse_value(text);
    if (!value) return fail(stored_json_invalid(value.error()));
    if (!value->is_object()) return fail(ProtocolError::integrity("stored JSON invalid: expected a map of texts"));
    UploadMap map;
    for (const auto& [path, id] : value->items()) {
        if (!id.is_string()) return fail(ProtocolError::integrity("stored JSON invalid: expected a map of texts"));
        map.emplace(path, id.get<std::string>());
    }
    return map;
}

Result<void> write_upload_map(const fs::path& directory, const UploadMap& map) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [path, id] : map) object[path] = id;
    return mount::replace_marker(directory / kUploadMap, quenlatch_protocol::json::dump(object));
}

bool starts_with_system_prefix(std::string_view path) {
    return path.starts_with(".quenlatch-") || path.starts_with(".olto-drive-");
}

// Whether a failure to look at an entry means that it is gone.
bool vanished(int error) { return error == ENOENT || error == ENOTDIR; }

// Why an entry is left out when looking at it, opening or reading it failed
// with `error`; none where the failure is not the entry's own.
std::optional<std::string> unreadable_reason(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return "it cannot be read (permission denied)";
        case EIO: return "it cannot be read (input/output error)";
        case ELOOP: return "it cannot be read (too many levels of symbolic links)";
        case ENAMETOOLONG: return "it cannot be read (its name is too long)";
        case EMFILE:
        case ENFILE: return "it cannot be opened now (too many open files)";
        case ENXIO:
        case ENODEV:
        case EOVERFLOW: return "it cannot be read (" + errno_error(error).message() + ")";
        default: return std::nullopt;
    }
}

// The way to an entry: the open directory holding it, or none where a
// directory on the way is gone or is no directory; or, where one could not be
// opened, the system's error and the leading part of the location naming it.
struct Parent {
    std::optional<FileDescriptor> directory;
    int error = 0;
    std::string_view blocked;
};

// Each component of `location` (relative to `root`) looked up without following a link.
Parent open_parent(int root, std::string_view location) {
    FileDescriptor at(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!at.valid()) return {std::nullopt, errno, {}};
    for (std::size_t start = 0, slash = location.find('/'); slash != std::string_view::npos;
         start = slash + 1, slash = location.find('/', start)) {
        const std::string component(location.substr(start, slash - start));
        FileDescriptor below(::openat(at.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!below.valid()) {
            if (vanished(errno) || errno == ELOOP) return {};
            return {std::nullopt, errno, location.substr(0, slash)};
        }
        at = std::move(below);
    }
    return {std::move(at), 0, {}};
}

bool has_unpublished_component(std::string_view location) {
    for (std::size_t slash = 0; slash != std::string_view::npos; location.remove_prefix(slash + 1)) {
        slash = location.find('/');
        if (is_unpublished_name(location.substr(0, slash))) return true;
        if (slash == std::string_view::npos) break;
    }
    return false;
}

// Whether the workspace could hold an entry at `location`, by its name and depth.
bool holdable_location(std::string_view location) {
    return quenlatch_protocol::utf8::is_valid(location) && quenlatch_core::path::canonical_path(location).has_value();
}

// `location`, or the shortest leading part of it that the workspace cannot
// hold: what lies below such an entry goes with it.
std::string_view topmost_unholdable(std::string_view location) {
    if (holdable_location(location)) return location;
    for (std::size_t slash = location.find('/'); slash != std::string_view::npos; slash = location.find('/', slash + 1))
        if (!holdable_location(location.substr(0, slash))) return location.substr(0, slash);
    return location;
}

std::string too_large_reason() {
    return "it is larger than the largest file the workspace holds (" +
           std::to_string(upload::kMaxUploadLength >> 30) + " GiB, " + std::to_string(upload::kMaxUploadLength) +
           " bytes)";
}

constexpr std::string_view kTwinName =
    "the folder holds this name also in another Unicode form, and the workspace keeps that one; rename or remove one "
    "of them";

// When `name` is one workspace path with another name of `directory` (the
// same letters composed and decomposed), the other one if the folder keeps
// that: the name in canonical form, else the byte-wise smallest. The same one
// is kept from run to run, whichever of them a collection looks at.
Result<std::optional<std::string>> kept_twin(int directory, const std::string& name) {
    const auto canonical = quenlatch_core::path::canonical_path(name);
    if (!canonical || *canonical == name) return std::nullopt;
    struct stat status {};
    if (::fstatat(directory, canonical->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return *canonical;
    const auto names = sorted_names(directory);
    if (!names) return fail(errno_error(names.error()));
    for (const std::string& other : *names) {
        if (other == name) break;
        if (const auto same = quenlatch_core::path::canonical_path(other); same && *same == *canonical) return other;
    }
    return std::nullopt;
}

// `location`, or the shortest leading part of it that is a name the folder
// does not keep beside its twin: what lies below that goes with it.
Result<std::string> topmost_twin(int root, const std::string& location) {
    if (const auto canonical = quenlatch_core::path::canonical_path(location); canonical && *canonical == location)
        return location;
    for (std::size_t slash = location.find('/'); slash != std::string::npos; slash = location.find('/', slash + 1)) {
        const std::string part = location.substr(0, slash);
        // A way that cannot be opened is told where the entry is looked at.
        const Parent parent = open_parent(root, part);
        if (!parent.directory) break;
        QL_TRY(const auto twin, kept_twin(parent.directory->get(), part.substr(part.rfind('/') + 1)));
        if (twin) return part;
    }
    return location;
}

// What looking at one entry took care of: the entry alone, or its whole
// subtree, walked or left out; or nothing, as the entry was gone meanwhile.
enum class Looked { Entry, Walked, LeftOut, Gone };

// Whether `location` lies below one of `tops`.
bool below_any(const std::set<std::string, std::less<>>& tops, std::string_view location) {
    for (std::size_t slash = location.rfind('/'); slash != std::string_view::npos; slash = location.rfind('/')) {
        location = location.substr(0, slash);
        if (tops.contains(location)) return true;
    }
    return false;
}

class Collector {
public:
    // `root` is the copy's open root directory.
    Collector(Workspace& workspace, int root, const Tree& base, UploadMap& uploads, KnownFiles& known,
              const std::timespec& stamp, UnheldEntries* unheld)
        : workspace_(workspace),
          root_(root),
          base_(base),
          uploads_(uploads),
          known_(known),
          stamp_(stamp),
          unheld_(unheld) {}

    // Each name looked up relative to its open directory: no path is
    // resolved again from the root, and no link is followed on the way.
    Result<void> walk(int directory, const std::string& relative, unsigned depth);
    // After a walk of the whole copy: what the base holds and the walk did not find.
    Result<void> lose_unwalked() {
        for (const auto& [path, entry] : base_) QL_CHECK(lose_if_gone(entry));
        return {};
    }
    // Only the entries `changes` names, and the other names of a file that
    // has more than one, each as the copy holds it now, then what the base
    // holds where they are and the copy lost.
    Result<void> look_at(const CopyChanges& changes);
    // Settles the files still being read.
    Result<void> finish() { return settle_all(); }
    // The edits, then the deletions.
    std::vector<Operation> take() {
        std::vector<Operation> operations;
        for (auto& operation : operations_)
            if (operation) operations.push_back(std::move(*operation));
        std::ranges::move(gone_, std::back_inserter(operations));
        return operations;
    }

private:
    // One entry look_at looks at, or the topmost entry above it that the workspace cannot hold.
    Result<void> look(const std::string& named, bool arrived);
    // The entry `name` of `directory`, found with `status`; a directory is
    // walked `whole`, or anyway when the base holds none there.
    Result<Looked> entry(int directory, const std::string& name, const std::string& location_text,
                         const struct stat& status, unsigned depth, bool whole);
    // An entry the workspace cannot hold: listed and left out where the
    // caller asked for that, otherwise the end of the collection.
    Result<Looked> leave_out(const std::string& location, ProtocolError why, bool link = false) {
        if (unheld_ == nullptr) return fail(std::move(why));
        unheld_->push_back({location, why.message(), link});
        return Looked::LeftOut;
    }
    // An entry that looking at, opening or reading failed for with `error`:
    // gone when it vanished meanwhile; left out, and whatever the base holds
    // at and below it kept, when the failure is its own; else the end of the
    // collection, as it is without a list of entries left out.
    Result<Looked> failed(const std::string& location, int error) {
        if (vanished(error)) return Looked::Gone;
        const auto reason = unreadable_reason(error);
        if (!reason || unheld_ == nullptr) return fail(errno_error(error));
        return keep_out(location, ProtocolError::unavailable(*reason));
    }
    Result<Looked> keep_out(const std::string& location, ProtocolError why) {
        if (const auto path = quenlatch_core::path::canonical_path(location)) kept_.insert(*path);
        return leave_out(location, std::move(why));
    }
    // Whether what the base holds at `path` is kept as it is, whatever the copy holds there.
    bool kept(std::string_view path) const { return kept_.contains(path) || below_any(kept_, path); }
    // A base entry found by the walk and gone by the time it was read: the
    // copy lost it after all, unless it is back meanwhile.
    Result<void> lose_vanished(const std::string& path) {
        const Entry* base = base_entry(path);
        if (base == nullptr) return {};
        decided_.erase(base);
        return lose_if_gone(*base);
    }
    // Hands the file to the next round of reads, unless its status shows it as last read and the base holds it so.
    Result<Looked> file(int directory, const std::string& name, const std::string& location_text,
                        const std::string& path, const struct stat& status, const Entry* base);
    // On a worker: touches `pending` alone.
    void read_ahead(PendingFile& pending) const;
    // Hands the files found since the last round to the workers, and settles that last round meanwhile.
    Result<void> next_round();
    // The second call only settles what the first handed on.
    Result<void> settle_all() {
        QL_CHECK(next_round());
        return next_round();
    }
    Result<void> settle_round(ReadRound& round);
    Result<void> settle(PendingFile& pending);
    // The file's operation in its place, or the file left out when the workspace has no room for it.
    template <typename Made>
    Result<void> place(const PendingFile& pending, Made made);
    Result<std::optional<Operation>> large_file(const std::string& path, std::string_view bytes, std::uint32_t mode,
                                                const upload::SealedUpload* sealed);
    // A base entry the walk did not find is deleted when the copy lost it.
    Result<void> lose_if_gone(const Entry& entry);
    Result<void> lose_at_or_below(const std::string& path) {
        if (const Entry* top = base_entry(path)) QL_CHECK(lose_if_gone(*top));
        return lose_below(path);
    }
    Result<void> lose_below(const std::string& path) {
        const std::string prefix = path + "/";
        for (auto at = base_.lower_bound(prefix); at != base_.end() && at->first.starts_with(prefix); ++at)
            QL_CHECK(lose_if_gone(at->second));
        return {};
    }
    const Entry* base_entry(const std::string& path) const {
        const auto found = base_.find(path);
        return found == base_.end() ? nullptr : &found->second;
    }
    // Whether `path` lies below a directory of the base that the folder holds
    // as something else now: its delete carries it.
    bool below_replaced(std::string_view path) const {
        for (std::string_view at = quenlatch_core::path::parent(path); !at.empty();
             at = quenlatch_core::path::parent(at))
            if (replaced_.contains(at)) return true;
        return false;
    }
    // A base entry of another kind at `path` goes first.
    void replace_other_kind(const std::string& path, const Entry* base, bool directory) {
        if (base == nullptr || (base->kind == EntryKind::Directory) == directory) return;
        operations_.emplace_back(op::Delete{path, base->kind == EntryKind::Directory});
        if (base->kind == EntryKind::Directory) replaced_.insert(path);
    }

    Workspace& workspace_;
    const int root_;
    const Tree& base_;
    UploadMap& uploads_;
    // Files whose status is as the last collection read them are not read again.
    KnownFiles& known_;
    const std::timespec stamp_;
    UnheldEntries* unheld_;
    // The base entries decided on: those the walk found are no deletion,
    // those it did not are deleted once.
    std::unordered_set<const Entry*> decided_;
    // Where the copy could not be read: the base's entries there stay as they are.
    std::set<std::string, std::less<>> kept_;
    // In walk order; a file still being read holds its place empty.
    std::vector<std::optional<Operation>> operations_;
    std::vector<Operation> gone_;
    std::vector<PendingFile> pending_;
    std::uint64_t pending_bytes_ = 0;
    // The inline budget as the files handed to the workers would take it: a
    // file that would not fit is sealed ahead. A wrong guess costs only time.
    patch::InlineBudget projected_budget_;
    const local_blob::LocalBlobStore sealer_{workspace_.connection(), workspace_.keys()};
    std::set<std::string, std::less<>> replaced_;
    patch::InlineBudget inline_budget_;
    // What look_at has done: the entries whose whole subtree is taken care
    // of (what events name below them is not looked at again), the
    // directories it walked whole, the other names of the files it found
    // with more than one.
    std::set<std::string, std::less<>> covered_;
    std::vector<std::string> walked_whole_;
    std::set<std::string, std::less<>> linked_;
    // Declared last, so that a round still being read ends before what it reads with.
    std::unique_ptr<ReadRound> reading_;
};

Result<void> Collector::walk(int directory, const std::string& relative, unsigned depth) {
    if (depth > kMaxDepth) return fail(ProtocolError::invalid("checkout nesting exceeds limit"));
    const auto names = sorted_names(directory);
    if (!names) {
        // The copy's root is the folder itself, not an entry of it.
        if (relative.empty()) return fail(errno_error(names.error()));
        QL_CHECK(failed(relative, names.error()));
        return {};
    }
    for (const std::string& name : *names) {
        if (is_unpublished_name(name)) continue;
        const std::string location_text = relative.empty() ? name : relative + "/" + name;
        struct stat status {};
        if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            QL_CHECK(failed(location_text, errno));
            continue;
        }
        QL_CHECK(entry(directory, name, location_text, status, depth, true));
    }
    return {};
}

Result<Looked> Collector::entry(int directory, const std::string& name, const std::string& location_text,
                                const struct stat& status, unsigned depth, bool whole) {
    if (!quenlatch_protocol::utf8::is_valid(location_text))
        return leave_out(location_text, ProtocolError::invalid("checkout filenames must be UTF-8"));
    auto canonical = quenlatch_core::path::canonical_path(location_text);
    if (!canonical) return leave_out(location_text, std::move(canonical).error());
    const std::string& path = *canonical;
    QL_TRY(const auto twin, kept_twin(directory, name));
    if (twin) return leave_out(location_text, ProtocolError::invalid(std::string(kTwinName)));
    // Left out before the base is looked at: whatever the base holds there stays.
    if (!S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode) && !S_ISREG(status.st_mode))
        return leave_out(location_text, ProtocolError::invalid("unsupported checkout file type"));
    const Entry* base = base_entry(path);
    const bool is_directory = S_ISDIR(status.st_mode);
    const bool new_directory = is_directory && (base == nullptr || base->kind != EntryKind::Directory);
    // A directory to walk is opened and a link read before the base entry is
    // decided on, so that one gone or unreadable meanwhile leaves it to the
    // deletions, or keeps it.
    FileDescriptor below;
    std::string target;
    if (is_directory && (whole || new_directory)) {
        below = FileDescriptor(::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!below.valid()) return failed(location_text, errno);
    } else if (S_ISLNK(status.st_mode)) {
        auto text = link_text(directory, name.c_str(), status);
        if (!text) return failed(location_text, text.error());
        if (!quenlatch_protocol::utf8::is_valid(*text))
            return leave_out(location_text, ProtocolError::invalid("symlink target must be UTF-8"), true);
        target = std::move(*text);
    }
    if (base != nullptr) decided_.insert(base);
    replace_other_kind(path, base, is_directory);
    if (is_directory) {
        if (new_directory) operations_.emplace_back(op::CreateDir{path, 0755});
        if (!below.valid()) return Looked::Entry;
        QL_CHECK(walk(below.get(), location_text, depth + 1));
        return Looked::Walked;
    }
    if (S_ISLNK(status.st_mode)) {
        if (base == nullptr || base->kind != EntryKind::Symlink || base->symlink != target)
            operations_.emplace_back(op::Symlink{path, std::move(target)});
        return Looked::Entry;
    }
    return file(directory, name, location_text, path, status, base);
}

Result<void> Collector::look_at(const CopyChanges& changes) {
    for (const std::string& location_text : changes.named)
        QL_CHECK(look(location_text, changes.arrived.contains(location_text)));
    // A write through one name of a file changes it under all its names,
    // while the events name only the one it went through.
    for (const std::string& location_text : std::exchange(linked_, {}))
        if (!changes.named.contains(location_text)) QL_CHECK(look(location_text, false));
    for (const std::string& path : walked_whole_) QL_CHECK(lose_below(path));
    return {};
}

Result<void> Collector::look(const std::string& named, bool arrived) {
    QL_TRY(const std::string location_text, topmost_twin(root_, std::string(topmost_unholdable(named))));
    if (location_text.empty() || has_unpublished_component(location_text) || covered_.contains(location_text) ||
        below_any(covered_, location_text))
        return {};
    const auto depth = static_cast<unsigned>(std::ranges::count(location_text, '/'));
    const Parent parent = open_parent(root_, location_text);
    if (parent.error != 0) {
        if (parent.blocked.empty()) return fail(errno_error(parent.error));
        const std::string blocked(parent.blocked);
        QL_CHECK(failed(blocked, parent.error));
        covered_.insert(blocked);
        return {};
    }
    const std::string name = location_text.substr(location_text.rfind('/') + 1);
    struct stat status {};
    Looked looked = Looked::Gone;
    if (parent.directory) {
        if (::fstatat(parent.directory->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            QL_TRY(looked, entry(parent.directory->get(), name, location_text, status, depth, arrived));
        } else {
            QL_TRY(looked, failed(location_text, errno));
        }
    }
    if (looked == Looked::Gone) {
        // A name the base cannot hold was never in it.
        if (!quenlatch_protocol::utf8::is_valid(location_text)) return {};
        const auto path = quenlatch_core::path::canonical_path(location_text);
        if (path) QL_CHECK(lose_at_or_below(*path));
        covered_.insert(location_text);
        return {};
    }
    if (looked == Looked::Walked) {
        QL_TRY(std::string path, quenlatch_core::path::canonical_path(location_text));
        walked_whole_.push_back(std::move(path));
    }
    if (looked != Looked::Entry || !S_ISDIR(status.st_mode)) covered_.insert(location_text);
    if (looked == Looked::Entry && S_ISREG(status.st_mode) && status.st_nlink > 1) {
        // The other names read so far are known first.
        QL_CHECK(settle_all());
        for (auto& other : known_.other_names(location_text, status.st_dev, status.st_ino))
            linked_.insert(std::move(other));
    }
    return {};
}

Result<void> Collector::lose_if_gone(const Entry& entry) {
    const std::string& path = entry.path;
    if (path.empty() || starts_with_system_prefix(path) || decided_.contains(&entry) || below_replaced(path) ||
        kept(path))
        return {};
    // Only what is really gone is a deletion: a base entry that cannot be
    // looked at is left out, and stays as the base has it.
    const Parent parent = open_parent(root_, path);
    if (parent.error != 0) {
        if (parent.blocked.empty()) return fail(errno_error(parent.error));
        QL_CHECK(failed(std::string(parent.blocked), parent.error));
        return {};
    }
    if (parent.directory) {
        struct stat status {};
        const std::string name = path.substr(path.rfind('/') + 1);
        if (::fstatat(parent.directory->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return {};
        if (!vanished(errno)) {
            QL_CHECK(failed(path, errno));
            return {};
        }
    }
    decided_.insert(&entry);
    gone_.emplace_back(op::Delete{path, entry.kind == EntryKind::Directory});
    known_.forget(path);
    return {};
}

Result<Looked> Collector::file(int directory, const std::string& name, const std::string& location_text,
                               const std::string& path, const struct stat& status, const Entry* base) {
    const auto mode = static_cast<std::uint32_t>(status.st_mode & 0777);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > upload::kMaxUploadLength)
        return keep_out(location_text, ProtocolError::invalid(too_large_reason()));
    if (const auto known = known_.recall(path, FileStatus::of(status)); known && same_file(base, mode, size, *known))
        return Looked::Entry;
    PendingFile pending;
    pending.file = open_file(directory, name.c_str());
    if (!pending.file.valid()) {
        QL_TRY(const Looked looked, failed(location_text, errno));
        if (looked == Looked::Gone) QL_CHECK(lose_vanished(path));
        return looked;
    }
    pending.slot = operations_.size();
    pending.location = location_text;
    pending.path = path;
    pending.mode = mode;
    pending.base = base;
    pending.seal_ahead = size <= kSealAheadBytes && !projected_budget_.take(size);
    operations_.emplace_back();
    pending_.push_back(std::move(pending));
    pending_bytes_ += size;
    if (pending_.size() >= workspace_.parallelism() * kFilesPerWorker || pending_bytes_ >= kRoundBytes)
        QL_CHECK(next_round());
    return Looked::Entry;
}

void Collector::read_ahead(PendingFile& pending) const {
    pending.read = read_settled(pending.file.get(), stamp_);
    pending.file = FileDescriptor();
    if (!pending.read || !*pending.read) return;
    const ByteView bytes = bytes_of((*pending.read)->bytes);
    pending.content_id = workspace_.keys().content_id(bytes);
    if (!pending.seal_ahead || same_file(pending.base, pending.mode, bytes.size(), pending.content_id)) return;
    // A seal that fails here is made again, and fails as it may, on the connection's thread.
    if (auto sealed = upload::seal_whole(workspace_.id(), workspace_.keys(), sealer_, bytes))
        pending.sealed = std::move(*sealed);
}

Result<void> Collector::next_round() {
    std::unique_ptr<ReadRound> last = std::exchange(reading_, nullptr);
    // One round on the workers at a time, so that at most two are held.
    if (last) last->reads->wait();
    if (!pending_.empty()) {
        reading_ = std::make_unique<ReadRound>();
        reading_->files = std::exchange(pending_, {});
        pending_bytes_ = 0;
        reading_->reads.emplace(reading_->files.size(), workspace_.parallelism(),
                                [this, files = &reading_->files](std::size_t index, unsigned) {
                                    read_ahead((*files)[index]);
                                });
    }
    return last ? settle_round(*last) : Result<void>{};
}

Result<void> Collector::settle_round(ReadRound& round) {
    // The round's uploads are stored in one transaction, not one each: each
    // commit would write the tables' upper pages to the log once more. A
    // file sealed in parts keeps its own transactions, so that the log does
    // not have to hold all of it at once.
    const bool in_parts = std::ranges::any_of(round.files, [](const PendingFile& pending) {
        return pending.read && *pending.read && (*pending.read)->bytes.size() > kSealAheadBytes;
    });
    std::optional<Transaction> together;
    if (!in_parts) {
        QL_TRY(auto begun, Transaction::begin(workspace_.connection()));
        together.emplace(std::move(begun));
    }
    for (auto& pending : round.files) QL_CHECK(settle(pending));
    return together ? together->commit() : Result<void>{};
}

Result<void> Collector::settle(PendingFile& pending) {
    // Reading a file that is open fails for that file alone.
    if (!pending.read) {
        if (unheld_ == nullptr) return fail(std::move(pending.read).error());
        QL_CHECK(keep_out(pending.location,
                          ProtocolError::unavailable("it cannot be read: " + pending.read.error().message())));
        return {};
    }
    // A file that kept changing keeps its last revision until a later
    // collection finds it still: its own writes announce it again.
    if (!*pending.read) return {};
    ReadFile& read = **pending.read;
    const std::string& path = pending.path;
    const std::uint64_t size = read.bytes.size();
    const bool same = same_file(pending.base, pending.mode, size, pending.content_id);
    known_.remember(path, read.before, read.after, stamp_, std::move(pending.content_id));
    if (same) return {};
    const upload::SealedUpload* sealed = pending.sealed ? &*pending.sealed : nullptr;
    if (size > kSmallFileBytes) return place(pending, large_file(path, read.bytes, pending.mode, sealed));
    const ByteView view = bytes_of(read.bytes);
    return place(pending, patch::file_operation(workspace_, inline_budget_, path,
                                                quenlatch_protocol::Bytes(view.begin(), view.end()), pending.mode,
                                                sealed));
}

template <typename Made>
Result<void> Collector::place(const PendingFile& pending, Made made) {
    if (!made && lacks_room(made.error())) {
        QL_CHECK(leave_out(pending.path, std::move(made).error()));
        return {};
    }
    QL_TRY(operations_[pending.slot], std::move(made));
    return {};
}

Result<std::optional<Operation>> Collector::large_file(const std::string& path, std::string_view bytes,
                                                       std::uint32_t mode, const upload::SealedUpload* sealed) {
    bool reusable = false;
    if (const auto named = uploads_.find(path); named != uploads_.end()) {
        auto manifest = upload::sealed_manifest_on(workspace_.connection(), named->second);
        if (manifest && *manifest && (*manifest)->logical_length == bytes.size()) {
            auto stored = workspace_.upload_bytes(named->second);
            reusable = stored && std::ranges::equal(*stored, bytes_of(bytes));
        }
    }
    if (!reusable) {
        QL_TRY(std::string id, patch::upload_whole(workspace_, bytes_of(bytes), sealed));
        uploads_.insert_or_assign(path, std::move(id));
    }
    const std::string& id = uploads_.find(path)->second;
    QL_TRY(const auto manifest, upload::sealed_manifest_on(workspace_.connection(), id));
    if (!manifest) return fail(ProtocolError::conflict("upload is not sealed"));
    if (const Entry* base = base_entry(path); base != nullptr && base->file_version == manifest->file_version)
        return std::optional<Operation>();
    return std::optional<Operation>(op::WriteUpload{path, id, mode});
}

// The uploads a collection makes for the files that are not written inline
// reach the disk with the commit that names them (its sync of the log covers
// everything before it), not one sync per upload: a crash before that commit
// only loses uploads that the next collection makes again.
class DurableWithTheCommit {
public:
    explicit DurableWithTheCommit(Connection& connection) : connection_(connection) {
        (void)connection_.execute("PRAGMA synchronous=NORMAL;");
    }
    ~DurableWithTheCommit() { (void)connection_.execute("PRAGMA synchronous=FULL;"); }
    DurableWithTheCommit(const DurableWithTheCommit&) = delete;
    DurableWithTheCommit& operator=(const DurableWithTheCommit&) = delete;

private:
    Connection& connection_;
};

}  // namespace

Result<CommitRequest> Workspace::collect_checkout(const fs::path& directory, const CopyChanges& changes,
                                                 UnheldEntries* unheld) {
    QL_TRY(const ReadFile marker_file, read_with_status(AT_FDCWD, (directory / kCheckoutMarker).c_str()));
    QL_TRY(const auto marker, from_json<CheckoutMetadata>(marker_file.bytes));
    QL_TRY(UploadMap uploads, read_upload_map(directory));
    if (marker.workspace_id != id_) return fail(ProtocolError::invalid("checkout belongs to another workspace"));
    CopyReads& kept = checkout_reads_[directory];
    QL_TRY(const Tree* base_tree, kept.base.at(connection_, marker.base_revision));
    const Tree& base = *base_tree;

    // The marker's ctime is a time of the copy's own file system from before
    // the walk (a sync has just written the marker), which the kernel alone sets.
    KnownFiles& known = kept.files;
    known.begin_round();
    FileDescriptor root(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return fail(errno_error(errno));
    Collector collector(*this, root.get(), base, uploads, known, marker_file.after.changed, unheld);
    const DurableWithTheCommit staged(connection_);
    if (changes.everything) {
        QL_CHECK(collector.walk(root.get(), "", 0));
        QL_CHECK(collector.finish());
        QL_CHECK(collector.lose_unwalked());
        known.forget_unseen();
    } else {
        QL_CHECK(collector.look_at(changes));
        QL_CHECK(collector.finish());
    }
    QL_CHECK(write_upload_map(directory, uploads));

    CommitRequest request;
    request.operations = collector.take();
    QL_TRY(request.operation_id, random_uuid());
    request.actor = {marker.actor, marker.actor, "native-checkout", "publish native checkout changes"};
    request.base_revision = marker.base_revision;
    request.mode = quenlatch_protocol::CommitMode::CheckTouched;
    return request;
}

bool is_unpublished_name(std::string_view name) {
    static constexpr std::string_view kExact[] = {".git", "target", ".Trashes", ".DS_Store", "node_modules",
                                                  ".quenlatch-cache", mount::kSpeedScratchFolder};
    static constexpr std::string_view kMarkers[] = {".olto-drive-mount.json", kUploadMap, kCheckoutMarker};
    if (std::ranges::find(kExact, name) != std::end(kExact)) return true;
    if (std::ranges::find(kMarkers, name) != std::end(kMarkers)) return true;
    if (name.size() >= 2 && name.starts_with("._")) return true;
    return name.ends_with(".sqlite") || name.ends_with(".sqlite-wal") || name.ends_with(".sqlite-shm");
}

Result<fs::path> checkout_path(const fs::path& root, std::string_view path) {
    QL_TRY(const std::string canonical, quenlatch_core::path::canonical_path(path));
    fs::path location = root;
    std::string_view rest = canonical;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        location /= std::string(component);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
        struct stat status {};
        if (::lstat(location.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            return fail(ProtocolError::invalid("checkout would traverse a symlink"));
    }
    return location;
}

}  // namespace quenlatch_store::sqlite
