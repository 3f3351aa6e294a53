#pragma once

// Publishing the workspace as one encrypted cloud snapshot: every blob as an
// immutable object of its own (created only when absent), then the snapshot
// object holding the sealed export of everything else, written only when it
// still is the one read at the start.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/secret_store.hpp"
#include "protocol/json/codec.hpp"
#include "store/cloud/r2_client.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::cloud {

struct SyncReport {
    std::string workspace_id;
    std::uint64_t head_revision = 0;
    std::string head_hash;
    std::uint64_t catalog_watermark = 0;
    std::uint64_t extents_uploaded = 0;  // blob objects this publish created
    std::uint64_t snapshot_bytes = 0;    // 0 when nothing had changed
    std::string bucket;
    std::string prefix;
};

// One publish of a workspace at a time, across processes: the lock file in
// the workspace directory.
inline constexpr std::string_view kPublishLockFile = "cloud-publish.lock";

// `credential` (the owner credential or a passphrase) opens the snapshot's
// keys again; only a salted Argon2id derivation of it is used.
quenlatch_protocol::Result<SyncReport> publish(sqlite::Workspace& workspace, quenlatch_platform::SecretStore* keyring,
                                               std::string_view credential);
quenlatch_protocol::Result<SyncReport> publish_with_client(sqlite::Workspace& workspace, const R2Client& client,
                                                           std::string_view credential);

}  // namespace quenlatch_store::cloud

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_store::cloud::SyncReport> {
    using T = quenlatch_store::cloud::SyncReport;
    static constexpr std::string_view name = "SyncReport";
    static constexpr auto fields = Fields{
        field("workspace_id", &T::workspace_id),
        field("head_revision", &T::head_revision),
        field("head_hash", &T::head_hash),
        field("catalog_watermark", &T::catalog_watermark),
        field("extents_uploaded", &T::extents_uploaded),
        field("snapshot_bytes", &T::snapshot_bytes),
        field("bucket", &T::bucket),
        field("prefix", &T::prefix),
    };
};

}  // namespace quenlatch_protocol::json
