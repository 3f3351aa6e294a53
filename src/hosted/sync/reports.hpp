/*
 * Holds the results of a push, a pull and a run of both, and describes how each is written as
 * JSON. The structs are plain values with counters starting at zero, and the Schema
 * specialisations below list their fields by wire name. Besides the counters, the push and pull
 * reports carry the revisions still unsettled, from which the shortfall functions make an error. A
 * member added to a struct needs an entry in its schema too, or it stays out of the JSON.
 */
#pragma once

// What a push, a pull and a sync run report.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosted/remote/unsettled.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::sync {

using quenlatch_protocol::Result;

using remote::DivergedRevision;
using remote::RefusedRevision;

struct HostedPushReport {
    std::string drive_id;
    std::uint64_t pushed_revisions = 0;
    std::uint64_t blobs_uploaded = 0;
    std::uint64_t blobs_deduplicated = 0;
    std::uint64_t drained_offline = 0;
    std::uint64_t queued_offline = 0;
    std::uint64_t remote_head_revision = 0;
    // Every one not yet settled, from earlier runs too: refused by the drive,
    // and held otherwise there under the operation id of a revision of this workspace.
    std::vector<RefusedRevision> refused;
    std::vector<DivergedRevision> diverged;
    // Compares every member, the lists in order, so two reports with the same refusals in another
    // order are unequal.
    bool operator==(const HostedPushReport&) const = default;
};

// Here `refused` lists revisions of the drive that this workspace refused, the opposite direction
// from the list of that name in the push report.
struct HostedPullReport {
    std::string drive_id;
    std::uint64_t pulled_revisions = 0;
    std::uint64_t blobs_downloaded = 0;
    std::uint64_t local_head_revision = 0;
    std::uint64_t remote_head_revision = 0;
    bool directory_refreshed = false;
    // Every one not yet settled, from earlier runs too.
    std::vector<RefusedRevision> refused;
    std::vector<DivergedRevision> diverged;
    bool operator==(const HostedPullReport&) const = default;
};

// Each half keeps its own remote_head_revision, and the two may differ because the push runs
// first. A divergence may stand in both halves; shortfall takes it from the pull alone.
struct HostedSyncReport {
    HostedPushReport push;
    HostedPullReport pull;
    bool operator==(const HostedSyncReport&) const = default;
};

}  // namespace quenlatch_daemon::sync

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_daemon::sync::HostedPushReport> {
    using T = quenlatch_daemon::sync::HostedPushReport;
    static constexpr std::string_view name = "HostedPushReport";
    // The two lists are left out when empty and have a default, so a report with nothing unsettled
    // shows its counters only and still reads back as an equal value.
    static constexpr auto fields = Fields{
        field("drive_id", &T::drive_id),
        field("pushed_revisions", &T::pushed_revisions),
        field("blobs_uploaded", &T::blobs_uploaded),
        field("blobs_deduplicated", &T::blobs_deduplicated),
        field("drained_offline", &T::drained_offline),
        field("queued_offline", &T::queued_offline),
        field("remote_head_revision", &T::remote_head_revision),
        field("refused", &T::refused).with_default().omitted_when_empty(),
        field("diverged", &T::diverged).with_default().omitted_when_empty(),
    };
};

template <>
struct Schema<quenlatch_daemon::sync::HostedPullReport> {
    using T = quenlatch_daemon::sync::HostedPullReport;
    static constexpr std::string_view name = "HostedPullReport";
    static constexpr auto fields = Fields{
        field("drive_id", &T::drive_id),
        field("pulled_revisions", &T::pulled_revisions),
        field("blobs_downloaded", &T::blobs_downloaded),
        field("local_head_revision", &T::local_head_revision),
        field("remote_head_revision", &T::remote_head_revision),
        field("directory_refreshed", &T::directory_refreshed),
        field("refused", &T::refused).with_default().omitted_when_empty(),
        field("diverged", &T::diverged).with_default().omitted_when_empty(),
    };
};

template <>
struct Schema<quenlatch_daemon::sync::HostedSyncReport> {
    using T = quenlatch_daemon::sync::HostedSyncReport;
    static constexpr std::string_view name = "HostedSyncReport";
    // Both halves are nested objects under their own keys, which keeps apart the field names they
    // share.
    static constexpr auto fields = Fields{field("push", &T::push), field("pull", &T::pull)};
};

}  // namespace quenlatch_protocol::json
