/*
 * Describes one page of the drive's history and how it is read from JSON. `fetch_changes` decodes
 * a response body through the `Schema` below, and the caller continues from the last revision it
 * took.
 */
#pragma once

// The hosted drive's list of remote revisions after a cursor, one page at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "hosted/remote/num_or_str.hpp"
#include "hosted/remote/sync_client.hpp"
#include "protocol/records/revision.hpp"

namespace quenlatch_daemon::sync {

using quenlatch_protocol::Result;

// The page size the pull asks for. The pull also takes a page with fewer revisions than this as
// the last one, so the request and that test must use the same value.
inline constexpr std::uint64_t kChangesPageLimit = 200;
inline constexpr std::uint64_t kChangesMaxLimit = 1000;

struct ChangesResponse {
    std::string drive_id;
    // The drive's head when the page was made, which can lie beyond the last revision listed here.
    std::uint64_t head_revision = 0;
    std::string head_hash;
    std::uint64_t catalog_watermark = 0;
    std::vector<quenlatch_protocol::Revision> revisions;
};

// GET ".../changes?after_revision=&limit=" with the limit clamped to 1..1000.
Result<ChangesResponse> fetch_changes(const remote::HostedSyncClient& client, std::uint64_t after_revision,
                                      std::uint64_t limit);

}  // namespace quenlatch_daemon::sync

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_daemon::sync::ChangesResponse> {
    using T = quenlatch_daemon::sync::ChangesResponse;
    using Counter = quenlatch_daemon::remote::u64_as_string_wire;
    static constexpr std::string_view name = "ChangesResponse";
    // The two counters use their own wire codec, unlike the plain fields beside them. A body
    // without `revisions` decodes to an empty page, which ends a pull.
    static constexpr auto fields = Fields{
        field("drive_id", &T::drive_id),
        field<Counter>("head_revision", &T::head_revision),
        field("head_hash", &T::head_hash),
        field<Counter>("catalog_watermark", &T::catalog_watermark),
        field("revisions", &T::revisions).with_default(),
    };
};

}  // namespace quenlatch_protocol::json
