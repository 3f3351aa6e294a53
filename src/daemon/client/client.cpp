#include "daemon/client/client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "daemon/errors.hpp"

namespace quenlatch_daemon {

Result<std::shared_ptr<ReservedPort>> ReservedPort::bind_loopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(ipc::errno_error(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(ipc::errno_error(error));
    }
    return std::shared_ptr<ReservedPort>(new ReservedPort(fd, ntohs(address.sin_port)));
}

ReservedPort::~ReservedPort() { ::close(fd_); }

Task<Result<quenlatch_protocol::Response>> Client::request(quenlatch_protocol::Command command) const {
    std::optional<SecretText> passphrase;
    if (passphrase_) passphrase = passphrase_->copy();
    co_return co_await quenlatch_daemon::request(workspace_, std::move(passphrase), std::move(command), options_);
}

Result<quenlatch_store::sqlite::Workspace> Client::open() const {
    std::optional<std::string> copy;
    if (passphrase_) copy.emplace(passphrase_->view());
    return quenlatch_store::sqlite::Workspace::open(workspace_, std::move(copy));
}

Result<std::uint16_t> Client::reserve_nfs_client_port() {
    if (nfs_listener_) return fail(ProtocolError::invalid("this client already has a native mount"));
    QL_TRY(nfs_listener_, ReservedPort::bind_loopback());
    return nfs_listener_->port();
}

}  // namespace quenlatch_daemon
