/*
 * Fetches the small files of a listed directory ahead of demand and holds their contents until
 * they are taken, dropped or stale. A listing fills the notes through note_listed; a SiblingBatch
 * then asks to_read_with what to fetch and sends the READs, and each answer reaches keep through
 * the libnfs callback. Along the way a file moves from directory_of_ to being_read_ to kept_. One
 * lock guards all of these maps and the byte count, and the batch must outlive its calls because
 * the callback writes into its entries.
 */
#include "mount-fuse/sibling_reads.hpp"

#include <algorithm>

#include <nfsc/libnfs.h>
#include <nfsc/libnfs-raw.h>
#include <nfsc/libnfs-raw-nfs.h>

#include "mount-fuse/nfs_attributes.hpp"

namespace quenlatch_daemon::nfs::mount_helper {

// libnfs holds a pointer to this until the answer comes, so each one is allocated on its own and
// its address stays put while the batch's vector grows.
struct SiblingRead {
    SiblingReads* reads;
    InodeNumber number;
    std::string handle;
    bool done = false;
};

namespace {

// Files up to this size are read whole with a sibling; larger ones are left
// to the kernel's own reads.
constexpr std::uint64_t kSmallFile = 64 * 1024;
constexpr std::size_t kSiblingsPerRead = 64;
// Room for 128 files of the largest size (8 MiB / 64 KiB), or two full batches of such files.
constexpr std::size_t kMostKeptBytes = 8 * 1024 * 1024;

// Sets done first, whatever the outcome, since the batch's destructor waits on it. Without success
// in status, data is no READ3res and is left alone.
void on_sibling_read(rpc_context*, int status, void* data, void* self) {
    auto& read = *static_cast<SiblingRead*>(self);
    read.done = true;
    if (status != RPC_STATUS_SUCCESS) return;
    const auto& reply = *static_cast<READ3res*>(data);
    // Only a whole file is kept.
    if (reply.status != NFS3_OK || reply.READ3res_u.resok.eof == 0) return;
    const READ3resok& ok = reply.READ3res_u.resok;
    read.reads->keep(read.number, std::string(ok.data.data_val, std::min<std::size_t>(ok.count, ok.data.data_len)),
                     Clock::now());
}

}  // namespace

SiblingBatch::SiblingBatch(SiblingReads& reads, const InodeTable& inodes, WriteBehind& writes, InodeNumber file,
                           NfsConnection& connection)
    : connection_(connection) {
    for (const InodeNumber sibling : reads.to_read_with(file, Clock::now())) {
        auto handle = inodes.handle(sibling);
        if (!handle) continue;
        // These writes travel on another connection, so merely sending the READ later would not
        // put it behind them.
        writes.wait(*handle);
        auto& read = *reads_.emplace_back(std::make_unique<SiblingRead>(SiblingRead{&reads, sibling, std::move(*handle)}));
        READ3args args{};
        args.file = as_fh(read.handle);
        args.count = static_cast<count3>(kSmallFile);
        if (::rpc_nfs3_read_async(connection.rpc(), on_sibling_read, &args, &read) != 0) {
            // No callback comes for a call that was not queued; without this the destructor would
            // wait for one.
            read.done = true;
            connection.mark_failed();
            break;
        }
    }
}

SiblingBatch::~SiblingBatch() {
    // Every callback has run before the reads go away (a connection that
    // fails ends the calls still waiting).
    for (const auto& read : reads_)
        if (!connection_.serve_until(read->done)) break;
}

void SiblingReads::note_listed(InodeNumber dir, bool from_start, std::span<const ListedFile> files,
                               Clock::time_point now) {
    const std::lock_guard guard(lock_);
    // Runs before the reference below is taken, because it erases from listings_.
    forget_stale(now);
    Listing& listing = listings_[dir];
    if (from_start || !fresh(listing.listed, now)) listing.files.clear();
    listing.listed = now;
    for (const ListedFile& file : files) {
        if (file.size == 0 || file.size > kSmallFile) continue;
        listing.files.push_back(file);
        directory_of_[file.number] = dir;
    }
}

// The budget counts what is already kept plus the listed sizes, and the first sibling that does
// not fit ends the search. With 100 KiB of room and siblings of 60, 50 and 10 KiB, only the first
// is chosen.
std::vector<InodeNumber> SiblingReads::to_read_with(InodeNumber file, Clock::time_point now) {
    const std::lock_guard guard(lock_);
    std::vector<InodeNumber> siblings;
    const auto dir = directory_of_.find(file);
    if (dir == directory_of_.end()) return siblings;
    const auto listing = listings_.find(dir->second);
    if (listing == listings_.end() || !fresh(listing->second.listed, now)) return siblings;
    std::uint64_t bytes = kept_bytes_;
    for (const ListedFile& sibling : listing->second.files) {
        if (siblings.size() == kSiblingsPerRead || bytes + sibling.size > kMostKeptBytes) break;
        if (sibling.number == file || !directory_of_.contains(sibling.number)) continue;
        siblings.push_back(sibling.number);
        bytes += sibling.size;
    }
    // Each sibling is read once: it leaves the directory's listing.
    directory_of_.erase(file);
    for (const InodeNumber sibling : siblings) {
        directory_of_.erase(sibling);
        being_read_.insert(sibling);
    }
    return siblings;
}

void SiblingReads::keep(InodeNumber file, std::string content, Clock::time_point now) {
    const std::lock_guard guard(lock_);
    // The mark goes even when there is no room, so one hand-out admits at most one answer. The
    // size is checked again because the file may have changed since it was listed.
    if (being_read_.erase(file) == 0 || kept_bytes_ + content.size() > kMostKeptBytes) return;
    kept_bytes_ += content.size();
    Kept& kept = kept_[file];
    kept_bytes_ -= kept.content.size();
    kept = Kept{std::move(content), now};
}

// Hands the content over once: the entry goes whether fresh or stale, and a stale one yields
// nothing.
std::optional<std::string> SiblingReads::take(InodeNumber file, Clock::time_point now) {
    const std::lock_guard guard(lock_);
    const auto found = kept_.find(file);
    if (found == kept_.end()) return std::nullopt;
    kept_bytes_ -= found->second.content.size();
    std::optional<std::string> content;
    if (fresh(found->second.read, now)) content = std::move(found->second.content);
    kept_.erase(found);
    return content;
}

void SiblingReads::drop(InodeNumber file) {
    const std::lock_guard guard(lock_);
    // An answer still on its way then finds no mark in keep and is discarded.
    being_read_.erase(file);
    const auto found = kept_.find(file);
    if (found == kept_.end()) return;
    kept_bytes_ -= found->second.content.size();
    kept_.erase(found);
}

// Needs lock_ held. Content that nobody took would otherwise go on using up kMostKeptBytes.
void SiblingReads::forget_stale(Clock::time_point now) {
    for (auto it = listings_.begin(); it != listings_.end();) {
        if (fresh(it->second.listed, now)) {
            ++it;
            continue;
        }
        // A file listed since under another directory, as a hard link can be, now belongs to that
        // one and stays noted.
        for (const ListedFile& file : it->second.files)
            if (const auto dir = directory_of_.find(file.number); dir != directory_of_.end() && dir->second == it->first)
                directory_of_.erase(dir);
        it = listings_.erase(it);
    }
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (fresh(it->second.read, now)) {
            ++it;
            continue;
        }
        kept_bytes_ -= it->second.content.size();
        it = kept_.erase(it);
    }
}

}  // namespace quenlatch_daemon::nfs::mount_helper
