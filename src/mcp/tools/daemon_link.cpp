/*
 * Sends each daemon command through a client taken from an idle pool, or newly built when the pool
 * is empty, and puts the client back afterwards.
 */
#include "mcp/tools/daemon_link.hpp"

namespace olto_drive::mcp {

DaemonLink::DaemonLink(std::filesystem::path workspace, std::optional<quenlatch_daemon::SecretText> passphrase)
    : workspace_(std::move(workspace)), passphrase_(std::move(passphrase)) {}

quenlatch_protocol::Result<quenlatch_protocol::Response> DaemonLink::request(quenlatch_protocol::Command command) {
    std::unique_ptr<quenlatch_daemon::Client> client;
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            client = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!client) {
        std::optional<quenlatch_daemon::SecretText> copy;
        // The original stays here because later clients need the passphrase too.
        if (passphrase_) copy = passphrase_->copy();
        client = std::make_unique<quenlatch_daemon::Client>(workspace_, std::move(copy));
    }
    // The mutex is not held during the request, so calls can overlap: two at once on an empty pool
    // build two clients, and both are kept.
    auto outcome = client->request(std::move(command));
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(client));
    return outcome;
}

}  // namespace olto_drive::mcp
