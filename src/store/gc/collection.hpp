#pragma once

// One garbage collection run: its connection, clock, working sets and
// report, shared by the phases of gc (collect.cpp, protection.cpp).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crypto/keys/workspace_keys.hpp"
#include "protocol/daemon/reports.hpp"
#include "store/gc/timestamps.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::gc {

using quenlatch_protocol::Result;

inline constexpr std::uint64_t kDaySeconds = 86'400;

struct Collection {
    sqlite::Connection& connection;
    const quenlatch_crypto::keys::WorkspaceKeys& keys;
    bool dry_run = false;
    std::optional<std::uint64_t> retention_days{};
    Instant now{};
    quenlatch_protocol::GcReport report{};

    // Revisions no pruned entry row may cover.
    std::set<std::uint64_t> protected_revisions{};
    // Uploads that pending candidates name.
    std::set<std::string> protected_uploads{};
    // Uploads this run removes (or, in a dry run, would).
    std::set<std::string> removed_uploads{};
    std::set<std::string> pruned_file_versions{};
    std::set<std::string> kept_file_versions{};
    std::set<std::string> kept_content_ids{};
    std::set<std::string> referenced_blobs{};
    std::vector<std::string> kept_upload_manifests{};

    // Whether a protected revision lies in from..=to.
    bool covers_protected(std::uint64_t from, std::uint64_t to) const {
        const auto first = protected_revisions.lower_bound(from);
        return first != protected_revisions.end() && *first <= to;
    }
};

// The head and, within the retention, every recent revision, each with the
// revision before it; the revisions of open or pinned conflicts; the uploads
// of conflicts' and staged candidates.
Result<void> protect(Collection& run, std::uint64_t head);

}  // namespace quenlatch_store::gc
