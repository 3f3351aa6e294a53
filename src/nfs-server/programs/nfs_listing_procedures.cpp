// READDIR, READDIRPLUS, FSSTAT, FSINFO, PATHCONF and COMMIT.

#include <algorithm>

#include "nfs-server/programs/nfs_call.hpp"
#include "nfs-server/wire/records.hpp"

namespace quenlatch_nfs::programs {

namespace {

// The smallest encodings of one listed entry (an empty name), with its
// value_follows word: no more entries than this allows are asked for.
constexpr std::size_t kEntry3Size = 24;
// The 24 bytes are the value_follows word, fileid, name length and cookie (4 + 8 + 4 + 8); the
// rest allows for the attributes and handle that READDIRPLUS adds.
constexpr std::size_t kEntryPlus3Size = 24 + 88 + 16;
// Held back from the client's count, which leaves room for the two words written after the
// entries.
constexpr std::uint32_t kReplyReserve = 128;

// The arguments both listing calls begin with; the size limits after them differ and are read by
// listing.
struct ListingArgs {
    nfs_fh3 dir;
    std::uint64_t cookie = 0;
    Verifier cookieverf{};
};

// Reads in wire order without testing the reader, so the caller must check its status before using
// any field.
ListingArgs decode_listing_args(xdr::Reader& in) {
    ListingArgs args;
    args.dir = in.opaque();
    args.cookie = in.u64();
    args.cookieverf = in.fixed8();
    return args;
}

// The directory's mtime, seconds then nanoseconds (zeros without its
// attributes). The client's verifier is not compared with it: cookies are
// derived from entry names and stay meaningful while the directory changes.
Verifier cookie_verifier(const std::optional<fattr3>& dir_attributes) {
    Verifier bytes{};
    if (!dir_attributes) return bytes;
    const std::uint32_t words[] = {dir_attributes->mtime.seconds, dir_attributes->mtime.nseconds};
    // Packs both words big-endian: for i = 5 it takes words[1] shifted right by 16, the second
    // byte of the nanoseconds.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(words[i / 4] >> (24 - 8 * (i % 4)));
    return bytes;
}

// The entries that fit: each is encoded apart, measured and appended only
// when the reply stays within `budget` bytes (and, for READDIRPLUS, the
// names within `dircount`). Returns whether every entry fitted.
template <class Encode>
bool append_entries(NfsCall& call, const ReadDirResult& listing, std::size_t reply_start, std::size_t budget,
                    std::optional<std::size_t> dircount, Encode encode) {
    xdr::Bytes scratch;
    std::size_t names = 0;
    for (const DirEntry& entry : listing.entries) {
        scratch.clear();
        xdr::Writer entry_out(scratch);
        entry_out.boolean(true);
        entry_out.u64(entry.fileid);
        entry_out.opaque(entry.name);
        entry_out.u64(entry.cookie);
        encode(entry_out, entry);
        // The size counts from reply_start, so the header, attributes and verifier use up budget
        // too. Reaching the budget exactly is already too much: with 800 bytes written and a
        // budget of 896, an entry of 92 bytes goes in and one of 96 does not.
        if (call.out.size() - reply_start + scratch.size() >= budget) return false;
        if (dircount) {
            // Charges the unpadded name plus 20 bytes. With a dircount of 64 and names of 10 bytes
            // the sum runs 30, 60, 90, so two entries go in and the third ends the listing.
            names += entry.name.size() + 20;
            if (names >= *dircount) return false;
        }
        // The reply changes only here, so an entry that was refused leaves no partial bytes
        // behind.
        call.out.fixed(scratch);
    }
    return true;
}

// Shared body of READDIR and READDIRPLUS. It estimates how many entries could fit, asks the file
// system for that many after the cookie, then lets append_entries measure the real encodings and
// stop at the first that is too large.
Result<void> listing(NfsCall& call, bool plus) {
    const ListingArgs args = decode_listing_args(call.in);
    // READDIRPLUS sends dircount ahead of maxcount, so these two reads must keep their order.
    const std::uint32_t dircount = plus ? call.in.u32() : 0;
    const std::uint32_t count = call.in.u32();  // maxcount for READDIRPLUS
    QL_CHECK(call.in.status());
    const auto dir = call.resolve(args.dir, 1);
    if (!dir) return {};
    const auto dir_attributes = call.optional_attributes(*dir);
    // The test keeps the unsigned subtraction from wrapping: a count of 100 gives 0. With a zero
    // budget append_entries takes no entry.
    const std::size_t budget = count > kReplyReserve ? count - kReplyReserve : 0;
    const std::size_t smallest_entry = plus ? kEntryPlus3Size : kEntry3Size;
    // A READDIR count of 4096 leaves a budget of 3968, so min(4096 / 16, 3968 / 24 + 1) = min(256,
    // 166) asks for 166 entries. A count, or dircount for READDIRPLUS, below 16 asks for none.
    const std::size_t max_entries = std::min<std::size_t>((plus ? dircount : count) / 16, budget / smallest_entry + 1);
    const auto entries = call.fs.readdir(*dir, args.cookie, max_entries);
    if (!entries) {
        call.reply(entries.error());
        wire::encode_post_op_attr(call.out, dir_attributes);
        return {};
    }
    // Taken before the reply header is written, so the header is charged to the budget and
    // anything already in the writer is not.
    const std::size_t reply_start = call.out.size();
    call.reply(nfsstat3::NFS3_OK);
    wire::encode_post_op_attr(call.out, dir_attributes);
    call.out.fixed(cookie_verifier(dir_attributes));
    bool all_fitted = false;
    if (plus)
        all_fitted = append_entries(call, *entries, reply_start, budget, dircount,
                                    [&](xdr::Writer& out, const DirEntry& entry) {
                                        wire::encode_post_op_attr(out, entry.attributes);
                                        wire::encode_post_op_fh3(out, call.fs.id_to_fh(entry.fileid));
                                    });
    else
        all_fitted = append_entries(call, *entries, reply_start, budget, std::nullopt, [](xdr::Writer&, const DirEntry&) {});
    // Ends the entry list, where another entry would have begun with true.
    call.out.boolean(false);
    // End of directory is reported only when the file system reached it and no fetched entry was
    // left out; otherwise the client would stop and miss the rest.
    call.out.boolean(all_fitted && entries->end);
    return {};
}

}  // namespace

Result<void> nfsproc3_readdir(NfsCall& call) { return listing(call, false); }
Result<void> nfsproc3_readdirplus(NfsCall& call) { return listing(call, true); }

// Gives the same figures for every handle that resolves: 1 TiB for total, free and available
// bytes, and 2^30 for the three file counts. The file system is asked only for the attributes.
Result<void> nfsproc3_fsstat(NfsCall& call) {
    const nfs_fh3 handle = call.in.opaque();
    QL_CHECK(call.in.status());
    const auto id = call.resolve(handle, 1);
    if (!id) return {};
    const auto attributes = call.optional_attributes(*id);
    call.reply(nfsstat3::NFS3_OK);
    wire::encode_post_op_attr(call.out, attributes);
    constexpr std::uint64_t kBytes = 1ULL << 40, kFiles = 1ULL << 30;
    for (std::uint64_t value : {kBytes, kBytes, kBytes, kFiles, kFiles, kFiles}) call.out.u64(value);
    call.out.u32(0xFFFFFFFF);  // invarsec
    return {};
}

Result<void> nfsproc3_fsinfo(NfsCall& call) {
    const nfs_fh3 handle = call.in.opaque();
    QL_CHECK(call.in.status());
    const auto id = call.resolve(handle, 1);
    if (!id) return {};
    const auto info = call.fs.fsinfo(*id);
    if (!info) {
        // A failed reply has one optional attribute field, hence one zero word.
        call.reply_absent(info.error(), 1);
        return {};
    }
    call.reply(nfsstat3::NFS3_OK);
    wire::encode(call.out, *info);
    return {};
}

// The limits are constants that do not depend on the file; the handle still has to resolve, and
// missing attributes do not fail the call.
Result<void> nfsproc3_pathconf(NfsCall& call) {
    const nfs_fh3 handle = call.in.opaque();
    QL_CHECK(call.in.status());
    const auto id = call.resolve(handle, 1);
    if (!id) return {};
    const auto attributes = call.optional_attributes(*id);
    call.reply(nfsstat3::NFS3_OK);
    wire::encode_post_op_attr(call.out, attributes);
    call.out.u32(32000);  // linkmax
    call.out.u32(32768);  // name_max
    call.out.boolean(true);   // no_trunc
    call.out.boolean(true);   // chown_restricted
    call.out.boolean(false);  // case_insensitive
    call.out.boolean(true);   // case_preserving
    return {};
}

Result<void> nfsproc3_commit(NfsCall& call) {
    const nfs_fh3 handle = call.in.opaque();
    const std::uint64_t offset = call.in.u64();
    const std::uint32_t count = call.in.u32();
    QL_CHECK(call.in.status());
    const auto id = call.resolve(handle, 2);
    if (!id) return {};
    // Must be fetched ahead of the commit, since the reply pairs it with the attributes afterwards
    // to show the client what changed.
    const auto before = call.optional_before(*id);
    const auto committed = call.fs.commit(*id, offset, count);
    if (!committed) {
        call.reply_absent(committed.error(), 2);
        return {};
    }
    const auto after = call.optional_attributes(*id);
    call.reply(nfsstat3::NFS3_OK);
    wire::encode_wcc_data(call.out, before, after);
    // WRITE replies carry this same value. A client that sees it differ from the one its unstable
    // writes returned knows it must send that data again.
    call.out.fixed(call.fs.serverid());
    return {};
}

}  // namespace quenlatch_nfs::programs
