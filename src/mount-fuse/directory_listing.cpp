/*
 * Serves directory reads from one cached batch of entries. entries_after looks for the kernel's
 * offset among the cookies of the batch and calls read_batch when it is not there or the batch is
 * used up. The two share the batch, the offset it was read from, the server's verifier and the end
 * flag.
 */
#include "mount-fuse/directory_listing.hpp"

#include <cstring>

#include "mount-fuse/nfs_call.hpp"

namespace quenlatch_daemon::nfs::mount_helper {

namespace {

// Names and whole replies of a batch: a few hundred entries, so that a
// directory of a source tree is one call.
constexpr count3 kBatchNames = 16384;
constexpr count3 kBatchBytes = 65536;

}  // namespace

int DirectoryListing::entries_after(NfsConnection& connection, nfs_fh3 directory, std::uint64_t offset,
                                    std::span<const ListedEntry>& entries) {
    std::size_t start = 0;
    // An offset equal to the batch's own starting point is served from its first entry.
    bool found = offset != 0 && batch_from_ == offset;
    for (std::size_t i = 0; !found && offset != 0 && batch_from_ && i < batch_.size(); ++i) {
        if (batch_[i].cookie == offset) {
            // With cookies 1, 2, 3 in the batch, offset 2 gives start 2, the entry with cookie 3.
            start = i + 1;
            found = true;
        }
    }
    // Offset 3 in that batch leaves nothing: the next batch is read, unless the server reported
    // the end, when the empty span is the answer.
    if (!found || (start == batch_.size() && !reaches_end_)) {
        if (const int error = read_batch(connection, directory, offset); error != 0) return error;
        start = 0;
    }
    // The span points into batch_, so it holds until the next read_batch.
    entries = std::span<const ListedEntry>(batch_).subspan(start);
    return 0;
}

int DirectoryListing::read_batch(NfsConnection& connection, nfs_fh3 directory, std::uint64_t offset) {
    READDIRPLUS3args args{};
    args.dir = directory;
    args.cookie = offset;
    std::memcpy(args.cookieverf, verifier_, sizeof verifier_);
    args.dircount = kBatchNames;
    args.maxcount = kBatchBytes;
    // Forgotten before the call and set again after success, so a failed read leaves no batch that
    // a later offset could match.
    batch_from_.reset();
    batch_.clear();
    const int error = nfs_call<READDIRPLUS3res>(connection, ::rpc_nfs3_readdirplus_async, args,
                                                [&](READDIRPLUS3res& reply) {
        const READDIRPLUS3resok& ok = reply.READDIRPLUS3res_u.resok;
        // Kept for the next call, since the server may check a cookie against the verifier it came
        // with.
        std::memcpy(verifier_, ok.cookieverf, sizeof verifier_);
        // libnfs lays the entries out 4-byte aligned: each is copied whole
        // before its 64-bit members are read.
        for (const void* at = ok.reply.entries; at != nullptr;) {
            entryplus3 entry;
            std::memcpy(&entry, at, sizeof entry);
            ListedEntry& listed = batch_.emplace_back();
            listed.name = entry.name;
            listed.cookie = entry.cookie;
            listed.fileid = entry.fileid;
            if (entry.name_handle.handle_follows != 0) {
                const nfs_fh3& handle = entry.name_handle.post_op_fh3_u.handle;
                listed.handle.assign(handle.data.data_val, handle.data.data_len);
            }
            if (entry.name_attributes.attributes_follow != 0)
                listed.attributes = entry.name_attributes.post_op_attr_u.attributes;
            at = entry.nextentry;
        }
        reaches_end_ = ok.reply.eof != 0;
    });
    if (error == 0) batch_from_ = offset;
    return error;
}

}  // namespace quenlatch_daemon::nfs::mount_helper
