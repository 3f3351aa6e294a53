// The faults mended in the server, each driven through raw RPC calls on real
// sockets: paging by cookie, COMMIT durability, stale handles after a
// replacement, exclusive-create verifiers, the record size cap, admission by
// the peer socket's owner, and reads of special files.

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "nfs_fixture.hpp"
#include "support/file_text.hpp"

namespace nfs_test {
namespace {

using test_support::write_file_text;

using quenlatch_nfs::xdr::Reader;
using quenlatch_nfs::xdr::Writer;

// Speaks NFS version 3 to a running server with hand-built XDR, so a test can send calls that an
// ordinary client would not and see the raw status. FaultTest's helpers build the arguments, and
// nfs() adds the header, sends the call and splits the reply into status and body. A test calls
// start() first, then connects, then takes the root handle from mount_root, because the handles
// used later come from lookups below that root. Some tests also change the backing directory
// directly, to alter files behind the server's back.
constexpr std::uint32_t kNfs = 100003;
// NFS version 3 procedure numbers as they go on the wire, so the values are fixed by the protocol.
enum : std::uint32_t {
    kLookup = 3,
    kRead = 6,
    kWrite = 7,
    kCreate = 8,
    kMkdir = 9,
    kRemove = 12,
    kRmdir = 13,
    kRename = 14,
    kReaddir = 16,
    kCommit = 21
};
// Values of the nfsstat3 word, compared directly with what the server sends.
enum : std::uint32_t {
    kOk = 0,
    kIo = 5,
    kExist = 17,
    kInval = 22,
    kNameTooLong = 63,
    kNotEmpty = 66,
    kStale = 70
};

// A directory handle followed by a name. REMOVE, RMDIR and LOOKUP take just this, MKDIR adds
// attributes, and RENAME takes two of them in a row.
Bytes dir_op(const std::string& dir, const std::string& name) {
    Bytes args;
    Writer out(args);
    out.opaque(dir);
    out.opaque(name);
    return args;
}

// Whether the server has closed the connection within `timeout_ms`.
bool closed_by_server(int fd, int timeout_ms) {
    pollfd waiting{fd, POLLIN, 0};
    // A connection with nothing to read within the time counts as open.
    if (::poll(&waiting, 1, timeout_ms) <= 0) return false;
    char byte;
    // Peeking leaves a waiting reply in place for a later reader. Poll has already reported the
    // socket ready, so a result of zero or less means end of stream or an error such as a reset,
    // not merely an empty socket.
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

class FaultTest : public NfsServerTest {
protected:
    // Sends one NFS call; the reader is positioned at the nfsstat3 word.
    struct Reply {
        Bytes bytes;
        std::uint32_t status = 0;
    };
    Reply nfs(RpcConnection& connection, std::uint32_t proc, const Bytes& args) {
        // The reply header is checked against this xid, so each call takes a fresh one.
        const std::uint32_t xid = next_xid_++;
        Bytes call = call_header(xid, kNfs, 3, proc, ::getuid());
        call.insert(call.end(), args.begin(), args.end());
        auto reply = connection.call(call);
        EXPECT_TRUE(reply) << "no reply to procedure " << proc;
        if (!reply) return {};
        Reader in(*reply);
        expect_success_header(in, xid);
        Reply result;
        result.status = in.u32();
        // Those 28 bytes are seven words: xid, message type, reply state, verifier flavour,
        // verifier length, accept state and the NFS status. This relies on the RPC verifier being
        // empty, since its bytes would shift all that follows.
        result.bytes.assign(reply->begin() + 28, reply->end());  // what follows the status
        return result;
    }

    // WRITE; the reply's write verifier.
    std::array<std::uint8_t, 8> write(RpcConnection& connection, const std::string& handle, const std::string& data,
                                      std::uint32_t stable, std::uint32_t* status = nullptr) {
        Bytes args;
        Writer out(args);
        out.opaque(handle);
        out.u64(0);
        out.u32(static_cast<std::uint32_t>(data.size()));
        // 0 is UNSTABLE, where the server may answer before the data is on disk, and 2 is
        // FILE_SYNC, where it may not.
        out.u32(stable);
        out.opaque(data);
        const Reply reply = nfs(connection, kWrite, args);
        if (status != nullptr) *status = reply.status;
        std::array<std::uint8_t, 8> verifier{};
        // A successful WRITE reply ends with its verifier, so the last 8 bytes are taken without
        // parsing the optional attributes before it. With any other status the result stays all
        // zero.
        if (reply.status == kOk) std::copy(reply.bytes.end() - 8, reply.bytes.end(), verifier.begin());
        return verifier;
    }

    // Offset 0 with count 0 asks for the whole file to be committed. As with WRITE, a successful
    // reply ends with the verifier.
    Reply commit(RpcConnection& connection, const std::string& handle) {
        Bytes args;
        Writer out(args);
        out.opaque(handle);
        out.u64(0);
        out.u32(0);
        return nfs(connection, kCommit, args);
    }

    Reply read(RpcConnection& connection, const std::string& handle, std::uint32_t count) {
        Bytes args;
        Writer out(args);
        out.opaque(handle);
        out.u64(0);
        out.u32(count);
        return nfs(connection, kRead, args);
    }

    // CREATE EXCLUSIVE with the verifier; the new handle, or none.
    Reply create_exclusive(RpcConnection& connection, const std::string& dir, const std::string& name,
                           std::array<std::uint8_t, 8> verifier) {
        Bytes args;
        Writer out(args);
        out.opaque(dir);
        out.opaque(name);
        // Mode 2 is EXCLUSIVE, which carries the 8-byte verifier where the other modes carry
        // attributes.
        out.u32(2);
        out.fixed(verifier);
        return nfs(connection, kCreate, args);
    }

    // For mode 0 (UNCHECKED) and mode 1 (GUARDED), both of which are followed by a set of
    // attributes.
    Reply create(RpcConnection& connection, const std::string& dir, const std::string& name, std::uint32_t mode) {
        Bytes args;
        Writer out(args);
        out.opaque(dir);
        out.opaque(name);
        out.u32(mode);
        // Each zero says that one optional attribute is not set: mode, uid, gid, size, access time
        // and modification time.
        for (int i = 0; i < 6; ++i) out.u32(0);  // no attributes
        return nfs(connection, kCreate, args);
    }
};

TEST_F(FaultTest, ReaddirPagesThroughALargeDirectoryByCookieWhateverTheVerifier) {
    start();
    std::set<std::string> expected;
    for (int i = 0; i < 700; ++i) {
        const std::string name = "n" + std::to_string(i);
        write_file_text(backing_ / name, "");
        expected.insert(name);
    }
    RpcConnection connection(port_);
    const std::string root = mount_root(connection);
    std::set<std::string> seen;
    std::uint64_t cookie = 0;
    std::array<std::uint8_t, 8> verifier{};
    int pages = 0;
    for (bool eof = false; !eof; ++pages) {
        // Stops a server that keeps handing out the same cookies from looping the test forever.
        ASSERT_LT(pages, 200) << "the listing does not end";
        Bytes args;
        Writer out(args);
        out.opaque(root);
        out.u64(cookie);
        out.fixed(verifier);
        out.u32(1024);
        const Reply reply = nfs(connection, kReaddir, args);
        ASSERT_EQ(reply.status, kOk);
        Reader in(reply.bytes);
        // The attributes are a fixed 84 bytes, or 21 words, and are present only if the flag
        // before them is true.
        if (in.boolean()) for (int i = 0; i < 21; ++i) in.u32();  // dir attributes
        verifier = in.fixed8();
        while (in.boolean()) {
            in.u64();
            const std::string name = in.opaque();
            EXPECT_TRUE(seen.insert(name).second) << name << " listed twice";
            // Each entry's cookie marks the place after it, so the last one on a page is where the
            // next call resumes.
            cookie = in.u64();
        }
        eof = in.boolean();
        ASSERT_TRUE(in.ok());
    }
    // Equality also shows that the listing holds no entries for "." and "..".
    EXPECT_EQ(seen, expected);
    // An entry takes 28 bytes here: flag 4, file id 8, name length 4, padded name 4 and cookie 8.
    // Five pages of 1024 bytes hold at most 182 of them, so 700 entries need more.
    EXPECT_GT(pages, 5);

    // Another verifier, or a cookie never issued, is served, never refused.
    for (const auto& [any_cookie, any_verifier] :
         {std::pair{cookie, std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}},
          std::pair{std::uint64_t{1} << 63, verifier}}) {
        Bytes args;
        Writer out(args);
        out.opaque(root);
        out.u64(any_cookie);
        out.fixed(any_verifier);
        out.u32(4096);
        EXPECT_EQ(nfs(connection, kReaddir, args).status, kOk);
    }
}

TEST_F(FaultTest, CommitForcesPendingWritesBeforeAnsweringAndAFailedSyncChangesTheVerifier) {
    // The server keeps the hook, so the hook shares ownership of the counter and the switch. Both
    // are atomic because the server may call the hook while the test reads or sets them.
    auto syncs = std::make_shared<std::atomic<int>>(0);
    auto failing = std::make_shared<std::atomic<bool>>(false);
    quenlatch_nfs::passthrough::PassthroughOptions options;
    // Returns 0 or an errno value. Simulated failures are not counted, so the counter shows real
    // sync attempts only.
    options.sync_data = [syncs, failing](int fd) {
        if (failing->load()) return EIO;
        ++*syncs;
        return ::fdatasync(fd) == 0 ? 0 : errno;
    };
    start(std::move(options));
    write_file_text(backing_ / "data", "");
    RpcConnection connection(port_);
    const auto handle = lookup(connection, mount_root(connection), "data");
    ASSERT_TRUE(handle);

    const auto first = write(connection, *handle, "unstable bytes", 0);
    EXPECT_EQ(*syncs, 0);
    EXPECT_EQ(commit(connection, *handle).status, kOk);
    EXPECT_EQ(*syncs, 1);  // forced before the answer

    write(connection, *handle, "more unstable bytes", 0);
    failing->store(true);
    EXPECT_EQ(commit(connection, *handle).status, kIo);
    failing->store(false);
    const auto after_failure = write(connection, *handle, "sent again", 0);
    // A client keeps its unstable data until a COMMIT returns the verifier that the WRITE gave.
    // After a failed sync the data may be gone, and an unchanged verifier would let a later COMMIT
    // pass for success and the client drop its copy.
    EXPECT_NE(after_failure, first) << "clients must see that unstable writes were lost";
    const Reply committed = commit(connection, *handle);
    EXPECT_EQ(committed.status, kOk);
    // Write and commit must agree again once syncing works, or the client would resend the data
    // without end.
    EXPECT_TRUE(std::equal(after_failure.begin(), after_failure.end(), committed.bytes.end() - 8));

    // A stable write that fails to sync is not acknowledged.
    failing->store(true);
    std::uint32_t status = 0;
    write(connection, *handle, "stable", 2, &status);
    EXPECT_EQ(status, kIo);
}

TEST_F(FaultTest, AHandleWhoseObjectWasReplacedIsStale) {
    start();
    write_file_text(backing_ / "f", "original");
    RpcConnection connection(port_);
    const std::string root = mount_root(connection);
    const auto handle = lookup(connection, root, "f");
    ASSERT_TRUE(handle);
    EXPECT_EQ(read(connection, *handle, 100).status, kOk);

    // Replaced under the same name: a new inode, or a reused one with a new birth.
    fs::remove(backing_ / "f");
    write_file_text(backing_ / "f", "replacement");
    EXPECT_EQ(read(connection, *handle, 100).status, kStale);
    // Asked twice to show that the first refusal did not tie the old handle to the new file.
    EXPECT_EQ(read(connection, *handle, 100).status, kStale);
    const auto fresh = lookup(connection, root, "f");
    ASSERT_TRUE(fresh);
    const Reply reply = read(connection, *fresh, 100);
    ASSERT_EQ(reply.status, kOk);
    // Searches the whole body, since attributes and lengths stand before the file's data.
    EXPECT_NE(std::string(reply.bytes.begin(), reply.bytes.end()).find("replacement"), std::string::npos);

    // Renamed over by another file.
    write_file_text(backing_ / "g", "g");
    write_file_text(backing_ / "other", "other");
    const auto g = lookup(connection, root, "g");
    ASSERT_TRUE(g);
    fs::rename(backing_ / "other", backing_ / "g");
    // The rename gives the name another inode, so the path still resolves but no longer leads to
    // the object that the handle was made for.
    EXPECT_EQ(read(connection, *g, 100).status, kStale);
}

// The freed inode number goes to the next file made, so the new file has
// the old one's file id: only its birth tells them apart.
TEST_F(FaultTest, AHandleKeptOverARemoveAndACreateAtItsPathIsStale) {
    start();
    RpcConnection connection(port_);
    const std::string root = mount_root(connection);
    ASSERT_EQ(create(connection, root, "f", 0).status, kOk);
    const auto old_handle = lookup(connection, root, "f");
    ASSERT_TRUE(old_handle);
    ASSERT_EQ(nfs(connection, kRemove, dir_op(root, "f")).status, kOk);
    ASSERT_EQ(create(connection, root, "f", 0).status, kOk);
    std::uint32_t status = 0;
    // Sent as FILE_SYNC and followed by a look at the backing file, so data written to the wrong
    // file would show there even if the status were right.
    write(connection, *old_handle, "meant for the removed file", 2, &status);
    EXPECT_EQ(status, kStale);
    EXPECT_EQ(read(connection, *old_handle, 100).status, kStale);
    std::ifstream created(backing_ / "f");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(created), {}), "");
    const auto new_handle = lookup(connection, root, "f");
    ASSERT_TRUE(new_handle);
    write(connection, *new_handle, "meant for the new file", 2, &status);
    EXPECT_EQ(status, kOk);
}

TEST_F(FaultTest, NamespaceErrorsKeepTheirMeaning) {
    start();
    fs::create_directories(backing_ / "full" / "inside");
    fs::create_directories(backing_ / "other" / "kept");
    RpcConnection connection(port_);
    const std::string root = mount_root(connection);
    // Longer than the 255 bytes that Linux file systems commonly allow for one name.
    const std::string long_name(300, 'n');
    Bytes mkdir_args = dir_op(root, long_name);
    // MKDIR expects attributes after the name: six absent ones, four bytes each, make the 24 zero
    // bytes.
    mkdir_args.resize(mkdir_args.size() + 24, 0);  // no attributes
    Bytes rename_args = dir_op(root, "other");
    const Bytes onto = dir_op(root, "full");
    // RENAME takes the source directory and name, then the target directory and name.
    rename_args.insert(rename_args.end(), onto.begin(), onto.end());
    const struct {
        const char* what;
        std::uint32_t proc;
        Bytes args;
        std::uint32_t status;
    } cases[] = {
        {"rmdir of a non-empty directory", kRmdir, dir_op(root, "full"), kNotEmpty},
        {"remove of a non-empty directory", kRemove, dir_op(root, "full"), kNotEmpty},
        {"rename onto a non-empty directory", kRename, rename_args, kNotEmpty},
        {"lookup of a 300-byte name", kLookup, dir_op(root, long_name), kNameTooLong},
        {"mkdir of a 300-byte name", kMkdir, mkdir_args, kNameTooLong},
    };
    for (const auto& each : cases) EXPECT_EQ(nfs(connection, each.proc, each.args).status, each.status) << each.what;
    EXPECT_EQ(create(connection, root, long_name, 0).status, kNameTooLong);
    // A refusal must also leave things as they were: neither the target's content nor the source
    // may be lost.
    EXPECT_TRUE(fs::exists(backing_ / "full" / "inside"));
    EXPECT_TRUE(fs::exists(backing_ / "other" / "kept"));
}

// Each connection may hold a record of up to 1 MiB while it arrives: past
// its share a peer's connections are closed unread, and the ones it had
// keep being served.
TEST_F(FaultTest, APeerHoldsAtMostItsShareOfConnections) {
    start();
    RpcConnection healthy(port_);
    const std::string root = mount_root(healthy);
    // Taken from the default options, so the test follows a change of the limit.
    const std::size_t share = quenlatch_nfs::ServerOptions{}.connections_per_peer;
    Bytes half_record;
    // The top bit of a record mark means last fragment and the other 31 bits give the length, here
    // 1 MiB. Only 512 KiB follow, so the record stays unfinished and its connection stays
    // occupied.
    Writer(half_record).u32(0x80000000U | (1U << 20));
    half_record.resize(half_record.size() + (512U << 10), 0);
    std::vector<std::unique_ptr<RpcConnection>> greedy;
    for (std::size_t i = 0; i < share + 8; ++i) {
        greedy.push_back(std::make_unique<RpcConnection>(port_));
        greedy.back()->send_raw(half_record);
    }
    const auto closed = [&] {
        std::size_t count = 0;
        for (const auto& connection : greedy) count += closed_by_server(connection->fd(), 0) ? 1 : 0;
        return count;
    };
    // The server closes connections in its own time, so this polls for up to about five seconds.
    // The healthy connection takes one slot, which leaves share - 1 for the greedy ones: of share
    // + 8, nine are closed.
    for (int i = 0; i < 100 && closed() < 9; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Counted afresh with an exact match, so closing too many connections fails as well.
    EXPECT_EQ(closed(), 9U) << "one connection was open before";
    EXPECT_TRUE(lookup(healthy, root, "."));

    greedy.clear();
    // The slots come back as the server sees the connections end.
    bool served = false;
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        RpcConnection later(port_);
        // A refused connection is closed soon after connecting, so one that is still open after 50
        // ms counts as admitted. Each attempt makes a new connection because a refused one cannot
        // be used again.
        served = !closed_by_server(later.fd(), 50);
        if (served) {
            EXPECT_TRUE(lookup(later, mount_root(later), "."));
        }
    }
    EXPECT_TRUE(served);
}

TEST_F(FaultTest, ExclusiveCreateKeepsItsVerifierAndOtherModesFollowTheirRules) {
    start();
    RpcConnection connection(port_);
    const std::string root = mount_root(connection);
    const std::array<std::uint8_t, 8> verifier = {1, 2, 3, 4, 5, 6, 7, 8};
    const Reply first = create_exclusive(connection, root, "x", verifier);
    ASSERT_EQ(first.status, kOk);
    // A retransmission on a new connection (another client address) reaches
    // the file system again and gets the same file.
    RpcConnection again(port_);
    const Reply repeated = create_exclusive(again, root, "x", verifier);
    EXPECT_EQ(repeated.status, kOk);
    // The post_op_fh3: its flag, its length and the handle.
    const std::size_t handle_end = 8 + Reader(std::span(first.bytes).subspan(4, 4)).u32();
    // Compares the flag, the length and the handle: for a 32-byte handle, the first 40 bytes. What
    // follows them may differ between the two replies.
    EXPECT_TRUE(std::equal(first.bytes.begin(), first.bytes.begin() + handle_end, repeated.bytes.begin()));  // same handle
    // A different verifier means a different create request, which must not be handed a file that
    // someone else made.
    EXPECT_EQ(create_exclusive(again, root, "x", {9, 9, 9, 9, 9, 9, 9, 9}).status, kExist);

    write_file_text(backing_ / "kept", "content");
    EXPECT_EQ(create(connection, root, "kept", 1).status, kExist);  // GUARDED
    EXPECT_EQ(create(connection, root, "kept", 0).status, kOk);     // UNCHECKED opens it unchanged
    std::ifstream kept(backing_ / "kept");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "content");
}

TEST_F(FaultTest, AnOversizedRecordEndsItsConnectionAndOthersAreStillServed) {
    start();
    RpcConnection healthy(port_);
    const std::string root = mount_root(healthy);
    // The cap must hold both for a length announced in one mark and for a record that grows
    // fragment by fragment.
    for (const bool split : {false, true}) {
        RpcConnection greedy(port_);
        Bytes frame;
        Writer out(frame);
        if (split) {
            // Fragments of 600 KiB each: the record passes the cap at the second.
            for (int i = 0; i < 2; ++i) {
                // The top bit is clear, so more fragments are to come. One fragment of 614400
                // bytes is below 1 MiB, and two make 1228800.
                out.u32(600 * 1024);
                frame.resize(frame.size() + 600 * 1024, 0);
            }
        } else {
            // The mark announces 2 MiB but only 64 KiB follow, so the server has to refuse on the
            // announced length without waiting for the rest.
            out.u32(0x80000000U | (2U << 20));
            frame.resize(frame.size() + 64 * 1024, 0);
        }
        greedy.send_raw(frame);
        EXPECT_FALSE(greedy.receive(5000)) << "the connection stays open";
    }
    EXPECT_TRUE(lookup(healthy, root, "."));
}

TEST_F(FaultTest, ForgedCredentialsAndForeignPeerSocketsAreRefused) {
    start();
    RpcConnection connection(port_);
    const std::string root = mount_root(connection);
    // An AUTH_UNIX uid other than the server's user.
    Bytes call = call_header(next_xid_++, kNfs, 3, 1, ::getuid() + 1);
    Writer(call).opaque(root);
    const auto refused = connection.call(call);
    ASSERT_TRUE(refused);
    Reader in(*refused);
    in.u32();
    EXPECT_EQ(in.u32(), 1U);  // REPLY
    EXPECT_EQ(in.u32(), 1U);  // MSG_DENIED
    EXPECT_EQ(in.u32(), 1U);  // AUTH_ERROR
    EXPECT_EQ(in.u32(), 2U);  // AUTH_REJECTEDCRED
    // The denial concerns that one call, and the same connection goes on being served.
    EXPECT_TRUE(lookup(connection, root, "."));

    // The right uid written by a process of another user: the kernel knows
    // who owns the peer socket, and the connection is closed unanswered.
    if (::getuid() != 0) GTEST_SKIP() << "only root can connect as another user";
    Bytes framed;
    Writer frame(framed);
    // Procedure 0 does nothing and needs no handle, and the uid in the call is the server's own.
    // Only the owner of the socket can be a reason to refuse it.
    Bytes null_call = call_header(next_xid_++, kNfs, 3, 0, ::getuid());
    frame.u32(0x80000000U | static_cast<std::uint32_t>(null_call.size()));
    frame.fixed(null_call);
    const std::uint16_t port = port_;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group is changed before the user, because a process that has given up root can no longer
    // change its group. _exit skips the exit handlers and stream buffers copied from the parent.
    if (child == 0) {
        // Only system calls from here: the parent's other threads may hold locks.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(4);
        // MSG_NOSIGNAL turns a broken pipe into an error. A signal would kill the child, and the
        // WIFEXITED check would fail although the refusal worked.
        if (::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) < 0) ::_exit(0);  // already closed
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) <= 0) ::_exit(5);
        char byte;
        ::_exit(::recv(fd, &byte, 1, 0) > 0 ? 6 : 0);  // closed (or reset) without a byte: refused
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3/4: setup, 5: no answer, 6: the call was answered";
}

TEST_F(FaultTest, SpecialFilesAreNeverOpenedForDataAndReadsAreClamped) {
    start();
    // Opening a FIFO normally blocks until the other end is opened too, so a server that opened it
    // for data could hang.
    ASSERT_EQ(::mkfifo((backing_ / "fifo").c_str(), 0644), 0);
    const int unix_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (backing_ / "sock").string();
    // Strictly less leaves room for the closing zero that the empty initialiser has put there.
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    // Binding is what creates the socket's entry in the backing directory.
    ASSERT_EQ(::bind(unix_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    write_file_text(backing_ / "big", std::string(3 << 20, 'b'));

    RpcConnection connection(port_);
    const std::string root = mount_root(connection);
    for (const char* name : {"fifo", "sock"}) {
        const auto handle = lookup(connection, root, name);
        ASSERT_TRUE(handle) << name;
        EXPECT_EQ(read(connection, *handle, 100).status, kInval) << name;
        std::uint32_t status = 0;
        write(connection, *handle, "x", 2, &status);
        EXPECT_EQ(status, kInval) << name;
    }
    ::close(unix_socket);

    const auto big = lookup(connection, root, "big");
    ASSERT_TRUE(big);
    const Reply reply = read(connection, *big, 4000000);
    ASSERT_EQ(reply.status, kOk);
    Reader in(reply.bytes);
    if (in.boolean()) for (int i = 0; i < 21; ++i) in.u32();
    // The request for 4000000 bytes is cut to 1 MiB, and as the file holds 3 MiB the reply must
    // not claim its end.
    EXPECT_EQ(in.u32(), 1048576U);
    EXPECT_FALSE(in.boolean());  // not at the end
}

}  // namespace
}  // namespace nfs_test
