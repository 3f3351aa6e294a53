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
    std::uint64_t client_hash = 0;  // of client_addr, half of the retransmission key
    auth_unix auth;           // the last AUTH_UNIX credential of the connection
    std::shared_ptr<NFSFileSystem> vfs;
    std::string export_name = "/";
    std::shared_ptr<TransactionTracker> transaction_tracker;
    std::uint32_t expected_uid = 0;  // the only AUTH_UNIX uid admitted
    // The end of the current reply, sent after the reply buffer without being
    // copied into it: the data of a READ.
    std::string reply_tail;
};

}  // namespace quenlatch_nfs::rpc
