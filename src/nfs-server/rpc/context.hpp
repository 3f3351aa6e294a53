#pragma once

// What every call of one connection sees.

#include <cstdint>
#include <memory>
#include <string>

#include "nfs-server/file_system.hpp"
#include "nfs-server/rpc/transaction_tracker.hpp"
#include "nfs-server/wire/records.hpp"

namespace quenlatch_nfs::rpc {

struct RPCContext {
    std::uint16_t local_port = 0;
    std::string client_addr;  // a.b.c.d:port of the peer
    auth_unix auth;           // the last AUTH_UNIX credential of the connection
    std::shared_ptr<NFSFileSystem> vfs;
    std::string export_name = "/";
    std::shared_ptr<TransactionTracker> transaction_tracker;
    std::uint32_t expected_uid = 0;  // the only AUTH_UNIX uid admitted
};

}  // namespace quenlatch_nfs::rpc
