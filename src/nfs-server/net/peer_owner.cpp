/*
 * Asks the kernel which user owns the peer's end of a TCP connection. One request describing that
 * socket goes out over a netlink channel opened just for this call, and the answer is searched for
 * the first socket record, whose uid is returned. If there is none, the peer is refused with a
 * permission error, so a caller gets either a uid from the kernel or a failure.
 */
#include "nfs-server/net/peer_owner.hpp"

#include "nfs-server/descriptor.hpp"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quenlatch_nfs::net {

using quenlatch_protocol::fail;
using quenlatch_protocol::from_errno;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

void put_endpoint(const boost::asio::ip::tcp::endpoint& endpoint, __be16& port, __be32 (&address)[4]) {
    port = htons(endpoint.port());
    address[0] = htonl(endpoint.address().to_v4().to_uint());
}

}  // namespace

Result<std::uint32_t> loopback_peer_uid(const boost::asio::ip::tcp::endpoint& local,
                                        const boost::asio::ip::tcp::endpoint& peer) {
    if (!local.address().is_v4() || !peer.address().is_v4())
        return fail(ProtocolError::permission("only IPv4 loopback peers are served"));
    Descriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (netlink.get() < 0) return fail(from_errno(errno, "opening the socket-diagnostics channel"));

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // All bits are set so that the socket matches in whatever TCP state it is.
    message.request.idiag_states = ~0U;
    // The peer's socket: its source is the peer, its destination this end.
    put_endpoint(peer, message.request.id.idiag_sport, message.request.id.idiag_src);
    put_endpoint(local, message.request.id.idiag_dport, message.request.id.idiag_dst);
    // No cookie is known for the socket, so it is looked up by its addresses and ports alone.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0)
        return fail(from_errno(errno, "asking the kernel for the peer socket"));
    alignas(nlmsghdr) char answer[8192];
    const ssize_t received = ::recv(netlink.get(), answer, sizeof(answer), 0);
    if (received < 0) return fail(from_errno(errno, "reading the kernel's answer about the peer socket"));
    int remaining = static_cast<int>(received);
    for (auto* header = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        // An error message, such as the one for a socket that doesn't exist, ends the search and
        // leads to the refusal below.
        if (header->nlmsg_type == NLMSG_ERROR || header->nlmsg_type == NLMSG_DONE) break;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        return found->idiag_uid;
    }
    return fail(ProtocolError::permission("the peer's socket is not a local one"));
}

}  // namespace quenlatch_nfs::net
