/*
 * Starts the server on a temporary directory and carries calls to it, either through a mounted
 * libnfs context or as hand-built RPC records. A raw call begins with call_header, the arguments
 * are appended to the same bytes, send_record frames them and receive takes the frame off the
 * reply. expect_success_header then consumes the reply header, so the next read gives the call's
 * own results. SetUp must come before start, and start before a client connects, because it sets
 * the port.
 */
#include "nfs_fixture.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nfsc/libnfs.h>

namespace nfs_test {

using quenlatch_nfs::xdr::Reader;
using quenlatch_nfs::xdr::Writer;

NfsClient::NfsClient(std::uint16_t port) {
    context_ = nfs_init_context();
    if (context_ == nullptr) throw std::runtime_error("libnfs context");
    // Naming both ports lets libnfs connect directly instead of asking a portmapper.
    const std::string url = "nfs://127.0.0.1/?version=3&nfsport=" + std::to_string(port) +
                            "&mountport=" + std::to_string(port);
    nfs_url* parsed = nfs_parse_url_dir(context_, url.c_str());
    if (parsed == nullptr) throw std::runtime_error("libnfs url: " + error());
    const int mounted = nfs_mount(context_, parsed->server, parsed->path);
    nfs_destroy_url(parsed);
    if (mounted != 0) throw std::runtime_error("libnfs mount: " + error());
}

NfsClient::~NfsClient() {
    if (context_ != nullptr) nfs_destroy_context(context_);
}

std::string NfsClient::error() const {
    const char* text = nfs_get_error(context_);
    // A std::string must not be built from a null pointer, so no message becomes an empty string.
    return text == nullptr ? "" : text;
}

RpcConnection::RpcConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
}

RpcConnection::~RpcConnection() {
    if (fd_ >= 0) ::close(fd_);
}

// Sends the bytes as they are, without a record mark, so a test can also send fragments or broken
// framing. One send may take only part of the data, hence the loop. MSG_NOSIGNAL keeps a closed
// connection from killing the test process with SIGPIPE.
void RpcConnection::send_raw(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return;  // the server may have closed: the next receive tells
        done += static_cast<std::size_t>(sent);
    }
}

void RpcConnection::send_record(const Bytes& record) {
    Bytes framed;
    Writer out(framed);
    // The top bit marks the last fragment and the other 31 bits hold its length: a 40-byte record
    // gets the mark 0x80000028.
    out.u32(0x80000000U | static_cast<std::uint32_t>(record.size()));
    out.fixed(record);
    send_raw(framed);
}

namespace {

// Fills the target completely or returns false on a timeout, a closed connection or an error; some
// bytes may have been stored by then. The timeout applies to each wait, so data that trickles in
// can take longer in total.
bool receive_exact(int fd, std::uint8_t* target, std::size_t count, int timeout_ms) {
    while (count > 0) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, timeout_ms) <= 0) return false;
        const ssize_t got = ::recv(fd, target, count, 0);
        if (got <= 0) return false;
        target += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

std::optional<Bytes> RpcConnection::receive(int timeout_ms) {
    Bytes record;
    for (;;) {
        std::uint8_t mark[4];
        if (!receive_exact(fd_, mark, 4, timeout_ms)) return std::nullopt;
        const std::uint32_t word = (std::uint32_t{mark[0]} << 24) | (std::uint32_t{mark[1]} << 16) |
                                   (std::uint32_t{mark[2]} << 8) | mark[3];
        // Each fragment goes behind those before it. Marks 0x00000004 and 0x80000002 with their
        // data give one record of 6 bytes. The data pointer is taken after the resize, which may
        // move the storage.
        const std::size_t start = record.size();
        record.resize(start + (word & 0x7FFFFFFFU));
        if (!receive_exact(fd_, record.data() + start, word & 0x7FFFFFFFU, timeout_ms)) return std::nullopt;
        if (word & 0x80000000U) return record;
    }
}

Bytes call_header(std::uint32_t xid, std::uint32_t prog, std::uint32_t vers, std::uint32_t proc, std::uint32_t uid) {
    // The credential is built in its own buffer because its length has to precede it in the
    // record.
    Bytes credential;
    Writer cred(credential);
    cred.u32(0);  // stamp
    cred.opaque(std::string_view("test"));
    // The uid is sent twice, the second time as the gid.
    cred.u32(uid);
    cred.u32(uid);
    cred.u32(0);  // no gids
    Bytes record;
    Writer out(record);
    // After the xid come 0 for a call and 2 for the RPC version; the final 1 is the AUTH_UNIX
    // flavor of the credential that follows.
    for (std::uint32_t word : {xid, 0U, 2U, prog, vers, proc, 1U}) out.u32(word);
    out.opaque(credential);
    out.u32(0);  // AUTH_NULL verifier
    out.u32(0);
    return record;
}

void expect_success_header(Reader& reply, std::uint32_t xid) {
    EXPECT_EQ(reply.u32(), xid);
    // The words are 1 for a reply, 0 for accepted, an empty verifier's flavor and length, and 0
    // for success.
    for (std::uint32_t expected : {1U, 0U, 0U, 0U, 0U}) EXPECT_EQ(reply.u32(), expected);
}

void NfsServerTest::SetUp() {
    // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
    // the real path.
    std::string pattern = (fs::temp_directory_path() / "ql-nfs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    backing_ = pattern;
}

void NfsServerTest::start(quenlatch_nfs::passthrough::PassthroughOptions options) {
    auto server = quenlatch_nfs::passthrough::serve_directory(backing_.string(), ::getuid(), std::move(options));
    ASSERT_TRUE(server) << server.error().message();
    server_ = std::move(*server);
    port_ = server_->port();
}

void NfsServerTest::TearDown() {
    // The server goes first, so that it isn't serving the directory while it is deleted.
    server_.reset();
    std::error_code ignored;
    fs::remove_all(backing_, ignored);
}

// Calls procedure 1 of MOUNT version 3 for "/". An empty string means that no reply came.
std::string NfsServerTest::mount_root(RpcConnection& connection) {
    const std::uint32_t xid = next_xid_++;
    Bytes call = call_header(xid, 100005, 3, 1, ::getuid());
    Writer(call).opaque(std::string_view("/"));
    const auto reply = connection.call(call);
    if (!reply) return {};
    Reader in(*reply);
    expect_success_header(in, xid);
    EXPECT_EQ(in.u32(), 0U);
    return in.opaque();
}

std::optional<std::string> NfsServerTest::lookup(RpcConnection& connection, const std::string& dir,
                                                 const std::string& name, std::uint32_t* status) {
    const std::uint32_t xid = next_xid_++;
    Bytes call = call_header(xid, 100003, 3, 3, ::getuid());
    Writer args(call);
    args.opaque(dir);
    args.opaque(name);
    const auto reply = connection.call(call);
    if (!reply) return std::nullopt;
    Reader in(*reply);
    expect_success_header(in, xid);
    const std::uint32_t result = in.u32();
    // The status is stored for failed lookups too, but stays untouched when no reply arrives.
    if (status != nullptr) *status = result;
    if (result != 0) return std::nullopt;
    return in.opaque();
}

}  // namespace nfs_test
