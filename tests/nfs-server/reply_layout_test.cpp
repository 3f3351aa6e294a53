// The bytes of every reply, word by word as RFC 1813 and RFC 5531 lay them
// out, for calls against a file system with fixed answers.

#include <gtest/gtest.h>

#include <memory>

#include "fixed_file_system.hpp"
#include "nfs-server/rpc/dispatch.hpp"
#include "nfs-server/xdr/xdr.hpp"

namespace nfs_server_test {
namespace {

using namespace quenlatch_nfs;
using xdr::Bytes;

// Runs hand-built ONC RPC calls through the dispatcher and compares each reply byte for byte. The
// fixture's call() assembles a record, reply_to() dispatches it and joins the reply with its tail,
// and Expect writes the expected bytes through the same xdr::Writer, with handles, names and
// padding given raw. The context and its file system last for one test, so a test can switch to
// read-only before its calls. Because every call carries this one xid, reply_to() installs a new
// tracker each time; the retransmission test calls the dispatcher directly to keep one.
constexpr std::uint32_t kXid = 0x11223344;

// The words of fixed_attributes(id) as a fattr3 is written.
std::vector<std::uint32_t> attribute_words(std::uint64_t id) {
    // 21 words, 84 bytes: type (2 directory, 1 regular file), mode, link count, uid, gid, then
    // size, used, rdev, fsid and file id as two words each, high word first, then atime, mtime and
    // ctime. The nanoseconds 1, 5 and 9 differ, so a swapped time shows up in the comparison.
    return {id == kRoot ? 2U : 1U, 0644, 1, kUid, 20, 0, 5, 0, 5, 0, 0, 0, 0,
            static_cast<std::uint32_t>(id >> 32), static_cast<std::uint32_t>(id),
            1700000000, 1, 1700000000, 5, 1700000000, 9};
}

// Holds one dispatcher context per test. Tests that go through reply_to() are independent of call
// order, while direct calls to handle_rpc_ref share whatever tracker and client hash the context
// holds at that moment.
class ReplyLayoutTest : public ::testing::Test {
protected:
    ReplyLayoutTest() : fs_(std::make_shared<FixedFs>()) {
        // The portmap test expects this number back as the port of every program it asks for.
        context_.local_port = 50123;
        context_.client_hash = rpc::TransactionTracker::client_hash("127.0.0.1:700");
        context_.vfs = fs_;
        context_.transaction_tracker = std::make_shared<rpc::TransactionTracker>(std::chrono::seconds(60));
        // Calls carrying another uid are denied before NFS sees them, as the call with uid 999
        // shows.
        context_.expected_uid = kUid;
    }

    // A call with an AUTH_UNIX credential of `uid`; `args` follow the header.
    Bytes call(std::uint32_t prog, std::uint32_t vers, std::uint32_t proc, const Bytes& args, std::uint32_t uid = kUid,
               std::uint32_t rpcvers = 2) {
        // The credential is built in a buffer of its own because it goes into the header as an
        // opaque, whose length word must come before the body.
        Bytes credential;
        xdr::Writer cred(credential);
        // The AUTH_UNIX body is a stamp, the machine name, uid, gid and a count of further groups,
        // here zero.
        cred.u32(0);
        cred.opaque(std::string_view("host"));
        cred.u32(uid);
        cred.u32(20);
        cred.u32(0);
        Bytes record;
        xdr::Writer out(record);
        // After the xid, 0 marks the message as a CALL, and the closing 1 is the AUTH_UNIX flavor
        // whose body follows as an opaque.
        for (std::uint32_t word : {kXid, 0U, rpcvers, prog, vers, proc, 1U}) out.u32(word);
        out.opaque(credential);
        // The verifier is AUTH_NULL: flavor 0 and a body of length 0.
        out.u32(0);
        out.u32(0);
        // The arguments are XDR already, so they go in raw; an opaque would put a length word in
        // front of them.
        out.fixed(args);
        return record;
    }
    // The reply's bytes, or none when the call got no reply. Every call
    // meets a fresh retransmission cache, since they all share one xid.
    std::optional<Bytes> reply_to(const Bytes& record) {
        context_.transaction_tracker = std::make_shared<rpc::TransactionTracker>(std::chrono::seconds(60));
        Bytes reply;
        const auto outcome = rpc::handle_rpc_ref(record, reply, context_);
        // An error and a dropped call look the same to the caller here. A test that must tell them
        // apart has to call handle_rpc_ref itself.
        if (!outcome || *outcome == rpc::Outcome::Dropped) return std::nullopt;
        // Part of a reply may be left in reply_tail instead of the reply buffer. Without joining
        // the two, the comparison would miss those bytes.
        reply.insert(reply.end(), context_.reply_tail.begin(), context_.reply_tail.end());
        return reply;
    }
    std::optional<Bytes> nfs(std::uint32_t proc, const Bytes& args) {
        return reply_to(call(100003, 3, proc, args));
    }

    // The context shares this object, so setting read_only through fs_ takes effect on the next
    // call.
    std::shared_ptr<FixedFs> fs_;
    rpc::RPCContext context_;
};

// Builds expected bytes from words, opaques and raw bytes in order.
class Expect {
public:
    // Each call appends and returns the same object, so a chain reads in wire order.
    Expect& words(std::initializer_list<std::uint32_t> values) {
        for (std::uint32_t v : values) writer_.u32(v);
        return *this;
    }
    Expect& words(const std::vector<std::uint32_t>& values) {
        for (std::uint32_t v : values) writer_.u32(v);
        return *this;
    }
    // Adds neither a length word nor padding, so callers spell out both: "hello" needs words({5})
    // before it and three zero bytes after it.
    Expect& bytes(std::initializer_list<std::uint8_t> values) {
        bytes_.insert(bytes_.end(), values);
        return *this;
    }
    // xid, REPLY, MSG_ACCEPTED, AUTH_NULL verifier, SUCCESS.
    Expect& accepted(std::uint32_t accept_stat = 0) { return words({kXid, 1, 0, 0, 0, accept_stat}); }
    // The post_op_attr of `id` with its attributes.
    Expect& attributes(std::uint64_t id) { return words({1}).words(attribute_words(id)); }
    Bytes done() const { return bytes_; }

private:
    Bytes bytes_;
    // Writes into bytes_, which is why words and raw bytes interleave in call order, and why
    // bytes_ has to be declared first.
    xdr::Writer writer_{bytes_};
};

// The 8-byte handles, length-prefixed: the id least significant byte first.
Bytes handle_args(std::uint64_t id) {
    Bytes args;
    xdr::Writer out(args);
    nfs_fh3 handle(8, '\0');
    // Byte i takes bits 8i to 8i+7 of the id: 0x0102030405060708 becomes 8, 7, 6, 5, 4, 3, 2, 1.
    // With the length word the argument is 12 bytes and needs no padding.
    for (int i = 0; i < 8; ++i) handle[i] = static_cast<char>(id >> (8 * i));
    out.opaque(handle);
    return args;
}

// Takes the buffer by value and returns it extended, so calls can be nested and a named buffer
// passed in stays as it was.
Bytes append(Bytes a, std::initializer_list<std::uint32_t> words) {
    xdr::Writer out(a);
    for (std::uint32_t w : words) out.u32(w);
    return a;
}

// Adds the length word and the padding too: "a" becomes 0, 0, 0, 1, 'a', 0, 0, 0.
Bytes append_opaque(Bytes a, std::string_view bytes) {
    xdr::Writer(a).opaque(bytes);
    return a;
}

TEST_F(ReplyLayoutTest, RpcLevelReplies) {
    // The NULL procedure ignores its argument bytes and answers with an empty result.
    EXPECT_EQ(nfs(0, {1, 2, 3, 4}), Expect().accepted().done());
    // accept_stat 2 is PROG_MISMATCH, followed by the lowest and highest version served, both 3.
    // The version is checked even for the NULL procedure.
    EXPECT_EQ(reply_to(call(100003, 2, 0, {})), Expect().accepted(2).words({3, 3}).done());
    EXPECT_EQ(reply_to(call(100003, 4, 1, {})), Expect().accepted(2).words({3, 3}).done());
    // accept_stat 3 is PROC_UNAVAIL. Number 11 is MKNOD, a gap inside the valid range, 22 is the
    // first number past COMMIT, and the largest word guards the upper bound.
    for (std::uint32_t proc : {11U, 22U, 0xFFFFFFFFU}) EXPECT_EQ(nfs(proc, {}), Expect().accepted(3).done()) << proc;
    // MSG_DENIED (1), AUTH_ERROR (1), AUTH_REJECTEDCRED (2). A denied reply has no verifier, so
    // accepted() cannot build it.
    EXPECT_EQ(reply_to(call(100003, 3, 1, handle_args(kRoot), 999)), Expect().words({kXid, 1, 1, 1, 2}).done());
    // MSG_DENIED (1), then RPC_MISMATCH (0) with 2 as both the lowest and highest RPC version.
    EXPECT_EQ(reply_to(call(100003, 3, 1, handle_args(kRoot), kUid, 3)), Expect().words({kXid, 1, 1, 0, 2, 2}).done());
    // A program that is not served gets accept_stat 1, PROG_UNAVAIL, with nothing after it.
    EXPECT_EQ(reply_to(call(100227, 3, 1, {})), Expect().accepted(1).done());
    EXPECT_EQ(reply_to(call(400000, 1, 1, {})), Expect().accepted(1).done());
}

TEST_F(ReplyLayoutTest, PortmapAnswersItsOwnPortForEveryProgram) {
    for (std::uint32_t prog : {100003U, 100005U, 123456U}) {
        // GETPORT takes a mapping of program, version, protocol (6 is TCP) and port. The program
        // is not looked up: even 123456 gets the local port.
        EXPECT_EQ(reply_to(call(100000, 2, 3, append({}, {prog, 3, 6, 0}))), Expect().accepted().words({50123}).done());
    }
    EXPECT_FALSE(reply_to(call(100000, 2, 3, append({}, {100003, 3, 6}))));  // short mapping: no reply
}

TEST_F(ReplyLayoutTest, MountReturnsTheRootHandleAndBothFlavors) {
    // Status 0, the root's 8-byte handle, then a count of two flavors: 0 for AUTH_NULL and 1 for
    // AUTH_UNIX.
    EXPECT_EQ(reply_to(call(100005, 3, 1, append_opaque({}, "/"))),
              Expect().accepted().words({0, 8}).bytes({1, 0, 0, 0, 0, 0, 0, 0}).words({2, 0, 1}).done());
    // A path without a leading slash gets status 2, MNT3ERR_NOENT, and neither handle nor flavors.
    EXPECT_EQ(reply_to(call(100005, 3, 1, append_opaque({}, "no-slash"))), Expect().accepted().words({2}).done());
    // EXPORT answers with a linked list: 1 for an entry, the path "/" of length 1 with its
    // padding, 0 for no groups and 0 for no further entry.
    EXPECT_EQ(reply_to(call(100005, 3, 5, {})), Expect().accepted().words({1, 1}).bytes({'/', 0, 0, 0}).words({0, 0}).done());
}

TEST_F(ReplyLayoutTest, AttributeAndLookupReplies) {
    // GETATTR returns a bare fattr3, with no presence word before it, so this uses
    // attribute_words() and not attributes().
    EXPECT_EQ(nfs(1, handle_args(kFile)), Expect().accepted().words({0}).words(attribute_words(kFile)).done());
    // Seven bytes cannot be a handle: NFS3ERR_BADHANDLE, with nothing after the status.
    EXPECT_EQ(nfs(1, append_opaque({}, "1234567")), Expect().accepted().words({10001}).done());
    // LOOKUP: handle, object attributes, directory attributes.
    EXPECT_EQ(nfs(3, append_opaque(handle_args(kRoot), "a")),
              Expect().accepted().words({0, 8}).bytes({8, 7, 6, 5, 4, 3, 2, 1}).attributes(kFile).attributes(kRoot).done());
    // A failed LOOKUP (2, NFS3ERR_NOENT) still carries the directory's attributes, so clients can
    // refresh them.
    EXPECT_EQ(nfs(3, append_opaque(handle_args(kRoot), "missing")), Expect().accepted().words({2}).attributes(kRoot).done());
    // A writable file system grants every bit asked for, even bits ACCESS does not define.
    EXPECT_EQ(nfs(4, append(handle_args(kFile), {0xFFFFFFFF})),
              Expect().accepted().words({0}).attributes(kFile).words({0xFFFFFFFF}).done());
    // SETATTR changing nothing, no guard: wcc_data before (size, mtime, ctime) and after.
    EXPECT_EQ(nfs(2, append(handle_args(kFile), {0, 0, 0, 0, 0, 0, 0})),
              Expect().accepted().words({0, 1, 0, 5, 1700000000, 5, 1700000000, 9}).attributes(kFile).done());
    // A guard whose ctime is off by one nanosecond.
    EXPECT_EQ(nfs(2, append(handle_args(kFile), {0, 0, 0, 0, 0, 0, 1, 1700000000, 10})),
              Expect().accepted().words({10002, 0, 0}).done());
    EXPECT_EQ(nfs(5, handle_args(kFile)),
              Expect().accepted().words({0}).attributes(kFile).words({6}).bytes({'t', 'a', 'r', 'g', 'e', 't', 0, 0}).done());
}

TEST_F(ReplyLayoutTest, ReadAndWriteReplies) {
    // Asking for 4000000 bytes of a 5-byte file gives count 5, eof 1 and the data as an opaque,
    // hence the second 5 and three bytes of padding.
    EXPECT_EQ(nfs(6, append(handle_args(kFile), {0, 0, 4000000})),
              Expect().accepted().words({0}).attributes(kFile).words({5, 1, 5}).bytes({'h', 'e', 'l', 'l', 'o', 0, 0, 0}).done());
    const Bytes write_args = append_opaque(append(handle_args(kFile), {0, 0, 3, 0}), "abc");
    // After the wcc_data come the count written (3), the stability (0, UNSTABLE) and the 8-byte
    // write verifier, which has no length word because its size is fixed.
    EXPECT_EQ(nfs(7, write_args), Expect()
                                      .accepted()
                                      .words({0, 1, 0, 5, 1700000000, 5, 1700000000, 9})
                                      .attributes(kFile)
                                      .words({3, 0})
                                      .bytes({'p', 'e', 'l', 'f', 'i', 'n', 'V', '1'})
                                      .done());
    // stable_how 7 is answered FILE_SYNC.
    const Bytes stable_args = append_opaque(append(handle_args(kFile), {0, 0, 3, 7}), "abc");
    const auto stable = nfs(7, stable_args);
    ASSERT_TRUE(stable);
    // The reply ends with the stability word and the 8-byte verifier, so that word starts 12 bytes
    // from the end. It is big-endian: its high byte is 0 and its low byte, 9 from the end, is 2.
    EXPECT_EQ((*stable)[stable->size() - 12], 0);
    EXPECT_EQ((*stable)[stable->size() - 9], 2);
    // A count that differs from the data's length.
    EXPECT_EQ(nfs(7, append_opaque(append(handle_args(kFile), {0, 0, 10, 0}), "123456789")), Expect().accepted(4).done());
}

TEST_F(ReplyLayoutTest, NamespaceReplies) {
    // Adds the root directory's wcc_data: a presence word, the earlier size, mtime and ctime, then
    // the attributes afterwards. It works by reference, so it extends the caller's Expect.
    const auto dir_wcc = [](Expect& e) -> Expect& {
        return e.words({1, 0, 5, 1700000000, 5, 1700000000, 9}).attributes(kRoot);
    };
    Expect created;
    // The 1 after the status says a handle follows; 8 is its length. The directory's wcc_data
    // comes last.
    created.accepted().words({0, 1, 8}).bytes({8, 7, 6, 5, 4, 3, 2, 1}).attributes(kFile);
    // The first 0 is createmode3 UNCHECKED, and the other six words are a sattr3 that sets
    // nothing.
    EXPECT_EQ(nfs(8, append(append_opaque(handle_args(kRoot), "new"), {0, 0, 0, 0, 0, 0, 0})), dir_wcc(created).done());
    // GUARDED of an existing name.
    Expect exists;
    exists.accepted().words({17});
    // Mode 1 is GUARDED, so an existing name gives 17, NFS3ERR_EXIST. A failure carries the
    // directory's wcc_data but no handle or attributes.
    EXPECT_EQ(nfs(8, append(append_opaque(handle_args(kRoot), "a"), {1, 0, 0, 0, 0, 0, 0})), dir_wcc(exists).done());
    // createmode3 of 3 cannot be decoded: no reply.
    EXPECT_FALSE(nfs(8, append(append_opaque(handle_args(kRoot), "x"), {3})));
    Expect mkdir_failed;
    mkdir_failed.accepted().words({17});
    // MKDIR has no mode word, so just the six words of an empty sattr3 follow the name.
    EXPECT_EQ(nfs(9, append(append_opaque(handle_args(kRoot), "d"), {0, 0, 0, 0, 0, 0})), dir_wcc(mkdir_failed).done());
    Expect removed;
    removed.accepted().words({0});
    EXPECT_EQ(nfs(12, append_opaque(handle_args(kRoot), "a")), dir_wcc(removed).done());
    Expect renamed;
    renamed.accepted().words({0});
    // RENAME reports wcc_data for the source and then the target directory; both are the root
    // here, so the same block appears twice.
    dir_wcc(dir_wcc(renamed));
    Bytes rename_args = append_opaque(handle_args(kRoot), "a");
    const Bytes to_dir = handle_args(kRoot);
    // The second handle already has its length word and is copied in raw. The arguments are source
    // directory, old name, target directory, new name.
    rename_args.insert(rename_args.end(), to_dir.begin(), to_dir.end());
    EXPECT_EQ(nfs(14, append_opaque(rename_args, "b")), renamed.done());
    // LINK with a stale directory handle: status, absent file attributes, empty wcc.
    EXPECT_EQ(nfs(15, append_opaque(append_opaque(handle_args(kFile), "1234567"), "l")),
              Expect().accepted().words({10001, 0, 0, 0}).done());
}

TEST_F(ReplyLayoutTest, ReadOnlyFileSystemsRefuseChangesBeforeDecoding) {
    fs_->read_only = true;
    // With no arguments at all these calls could not be decoded, yet they get 30, NFS3ERR_ROFS,
    // with both halves of the wcc_data absent.
    EXPECT_EQ(nfs(2, {}), Expect().accepted().words({30, 0, 0}).done());
    EXPECT_EQ(nfs(7, {}), Expect().accepted().words({30, 0, 0}).done());
    // RENAME has two wcc_data, hence four zeros where the others have two.
    EXPECT_EQ(nfs(14, {}), Expect().accepted().words({30, 0, 0, 0, 0}).done());
    // All six ACCESS bits are asked for and just READ (1) and LOOKUP (2) are granted.
    EXPECT_EQ(nfs(4, append(handle_args(kFile), {0x3F})), Expect().accepted().words({0}).attributes(kFile).words({0x3}).done());
}

TEST_F(ReplyLayoutTest, ListingReplies) {
    // READDIR: dir attributes, cookie verifier, one entry3, end of list, eof.
    const Bytes readdir_args = append(handle_args(kRoot), {0, 0, 0, 0, 4096});
    // Seconds and nanoseconds of the mtime fill the verifier's two words.
    const std::uint32_t verifier_high = 1700000000, verifier_low = 5;  // the directory's mtime
    // The entry is a 1, the file id in two words, the name's length and padded bytes, then the
    // cookie 0x100 in two words. The final 0 and 1 end the list and set eof.
    EXPECT_EQ(nfs(16, readdir_args), Expect()
                                         .accepted()
                                         .words({0})
                                         .attributes(kRoot)
                                         .words({verifier_high, verifier_low})
                                         .words({1, 0x01020304, 0x05060708, 1})
                                         .bytes({'a', 0, 0, 0})
                                         .words({0, 0x100, 0, 1})
                                         .done());
    // A count below 128 leaves no room for any entry: none, and no eof.
    EXPECT_EQ(nfs(16, append(handle_args(kRoot), {0, 0, 0, 0, 100})),
              Expect().accepted().words({0}).attributes(kRoot).words({verifier_high, verifier_low, 0, 0}).done());
    // Any cookie verifier, and any cookie, is served: the listing goes on after the cookie.
    for (const std::uint32_t cookie_high : {0u, 0x80000000u})
        EXPECT_EQ(nfs(16, append(handle_args(kRoot), {cookie_high, 0x100, 1, 2, 4096})),
                  Expect().accepted().words({0}).attributes(kRoot).words({verifier_high, verifier_low, 0, 1}).done());
    // READDIRPLUS: the entry also carries its attributes and handle.
    EXPECT_EQ(nfs(17, append(handle_args(kRoot), {0, 0, 0, 0, 4096, 4096})),
              Expect()
                  .accepted()
                  .words({0})
                  .attributes(kRoot)
                  .words({verifier_high, verifier_low})
                  .words({1, 0x01020304, 0x05060708, 1})
                  .bytes({'a', 0, 0, 0})
                  .words({0, 0x100})
                  .attributes(kFile)
                  .words({1, 8})
                  .bytes({8, 7, 6, 5, 4, 3, 2, 1})
                  .words({0, 1})
                  .done());
}

TEST_F(ReplyLayoutTest, FileSystemInformationAndCommitReplies) {
    // Total, free and available bytes are 256 in the high word, 2^40 each, and the three file
    // counts are 0x40000000. The last word is invarsec.
    EXPECT_EQ(nfs(18, handle_args(kRoot)), Expect()
                                               .accepted()
                                               .words({0})
                                               .attributes(kRoot)
                                               .words({256, 0, 256, 0, 256, 0, 0, 0x40000000, 0, 0x40000000, 0,
                                                       0x40000000, 0xFFFFFFFF})
                                               .done());
    // Three read sizes, three write sizes and the directory size come first, then the largest file
    // size (32 in the high word, 2^37) and a time step of 1000000 ns. The properties 0x1b are hard
    // links, symlinks, homogeneous and settable times.
    EXPECT_EQ(nfs(19, handle_args(kRoot)), Expect()
                                               .accepted()
                                               .words({0})
                                               .attributes(kRoot)
                                               .words({1048576, 126976, 0, 1048576, 0, 0, 0, 32, 0, 0, 1000000, 0x1b})
                                               .done());
    // Link limit, name limit, then four flags: no truncation, restricted chown, not
    // case-insensitive, case-preserving.
    EXPECT_EQ(nfs(20, handle_args(kRoot)),
              Expect().accepted().words({0}).attributes(kRoot).words({32000, 32768, 1, 1, 0, 1}).done());
    // COMMIT returns the same verifier as WRITE. A client compares the two to learn whether its
    // unstable writes survived, so they have to agree.
    EXPECT_EQ(nfs(21, append(handle_args(kFile), {0, 0, 0})), Expect()
                                                                  .accepted()
                                                                  .words({0, 1, 0, 5, 1700000000, 5, 1700000000, 9})
                                                                  .attributes(kFile)
                                                                  .bytes({'p', 'e', 'l', 'f', 'i', 'n', 'V', '1'})
                                                                  .done());
}

TEST_F(ReplyLayoutTest, RetransmissionsGetNoReplyAndUndecodableCallsEndTheConnection) {
    const Bytes getattr = call(100003, 3, 1, handle_args(kFile));
    Bytes reply;
    // Called directly because reply_to() would replace the tracker, and the repeat below would
    // then count as new.
    EXPECT_EQ(rpc::handle_rpc_ref(getattr, reply, context_), rpc::Outcome::Replied);
    EXPECT_EQ(rpc::handle_rpc_ref(getattr, reply, context_), rpc::Outcome::Dropped);  // same xid, same client
    context_.client_hash = rpc::TransactionTracker::client_hash("127.0.0.1:701");
    EXPECT_EQ(rpc::handle_rpc_ref(getattr, reply, context_), rpc::Outcome::Replied);

    // The earlier replies must be gone, or the check that a refused call leaves the buffer empty
    // would fail.
    reply.clear();
    const Bytes truncated_read = append(handle_args(kFile), {0, 0});  // count missing
    EXPECT_FALSE(reply_to(call(100003, 3, 6, truncated_read)));
    // The call just made used the same xid, so a new client hash keeps this one from being taken
    // for its repeat.
    context_.client_hash = rpc::TransactionTracker::client_hash("127.0.0.1:702");
    const auto refused = rpc::handle_rpc_ref(call(100003, 3, 6, truncated_read), reply, context_);
    // Undecodable arguments give an error and not Outcome::Dropped, so the caller can tell a
    // broken stream from a repeat.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), xdr::kEndOfInput);
    EXPECT_TRUE(reply.empty());
    // A REPLY message instead of a call.
    const auto reply_message = rpc::handle_rpc_ref(Expect().accepted().done(), reply, context_);
    // The second word is 1, REPLY, where a call has 0.
    ASSERT_FALSE(reply_message);
    EXPECT_EQ(reply_message.error().message(), "Bad RPC Call format");
}

}  // namespace
}  // namespace nfs_server_test
