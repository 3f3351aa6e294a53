#pragma once

// What every received record must satisfy at the RPC layer, shared by the
// libFuzzer target and the replay of its corpus: no crash, and a reply is
// whole XDR words (the data of a READ included) that answers the call's xid.

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fixed_file_system.hpp"
#include "nfs-server/rpc/dispatch.hpp"

namespace rpc_fuzz {

using namespace quenlatch_nfs;

inline std::optional<std::string> check_record(std::string_view input) {
    const auto fs = std::make_shared<nfs_server_test::FixedFs>();
    // The last byte chooses a read-only or writable file system.
    fs->read_only = !input.empty() && (static_cast<unsigned char>(input.back()) & 1) != 0;
    rpc::RPCContext context;
    context.local_port = 2049;
    context.client_addr = "127.0.0.1:700";
    context.client_hash = rpc::TransactionTracker::client_hash(context.client_addr);
    context.vfs = fs;
    context.transaction_tracker = std::make_shared<rpc::TransactionTracker>(std::chrono::seconds(60));
    context.expected_uid = nfs_server_test::kUid;

    const std::span<const std::uint8_t> record(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    xdr::Bytes reply;
    const auto outcome = rpc::handle_rpc_ref(record, reply, context);
    if (!outcome || *outcome == rpc::Outcome::Dropped) return std::nullopt;
    if ((reply.size() + context.reply_tail.size()) % 4 != 0) return std::string("reply is not whole XDR words");
    if (reply.size() < 4 || input.size() < 4 || std::memcmp(reply.data(), input.data(), 4) != 0)
        return std::string("reply does not answer the call's xid");
    return std::nullopt;
}

}  // namespace rpc_fuzz
