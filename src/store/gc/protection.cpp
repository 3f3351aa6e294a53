/*
 * Marks what a collection run must keep, by filling its protected_revisions and protected_uploads.
 * protect goes through the conflicts, then the staged candidates, then the revisions by age, and
 * deletes nothing itself. The passes only add to the sets, so their order among themselves is
 * free, but all of them have to finish before collect_history and collect_sealed_uploads read the
 * sets.
 */
#include <limits>
#include <string>

#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "protocol/json/codec.hpp"
#include "store/gc/collection.hpp"
#include "store/gc/gc_helpers.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/sqlite/conflicts/conflicts.hpp"

namespace quenlatch_store::gc {

namespace {

// The uploads a sealed request names; one that does not open or read
// protects nothing.
void protect_request_uploads(Collection& run, std::string_view sealed, std::string_view label) {
    const auto key = local_blob::local_cache_key(run.keys);
    const auto opened = quenlatch_crypto::open_secret(sealed, key, label);
    // Returns without an error, so one request that does not open does not stop the whole
    // collection.
    if (!opened) return;
    const auto request = quenlatch_protocol::json::from_text<quenlatch_protocol::CommitRequest>(
        std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()));
    if (request) collect_upload_ids(request->operations, run.protected_uploads);
}

Result<void> protect_conflicts(Collection& run) {
    QL_TRY(auto statement,
           run.connection.prepare("SELECT base_revision, comparison_head, sealed_request FROM conflicts "
                                  "WHERE resolved_by IS NULL OR pinned != 0"));
    for (;;) {
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) break;
        QL_TRY(const std::int64_t base, statement.integer(0));
        QL_TRY(const std::int64_t comparison_head, statement.integer(1));
        QL_TRY(const std::string_view sealed, statement.text(2));
        // Negative revisions are skipped, since the cast would turn -1 into the largest unsigned
        // number.
        for (const std::int64_t revision : {base, comparison_head})
            if (revision >= 0) run.protected_revisions.insert(static_cast<std::uint64_t>(revision));
        protect_request_uploads(run, sealed, sqlite::kCandidateSealingLabel);
    }
    return {};
}

Result<void> protect_staged(Collection& run) {
    QL_TRY(auto statement, run.connection.prepare("SELECT sealed_request FROM staged"));
    for (;;) {
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) break;
        QL_TRY(const std::string_view sealed, statement.text(0));
        protect_request_uploads(run, sealed, quenlatch_crypto::labels::kUseStagedCandidate);
    }
    return {};
}

// A retained revision keeps the one before it too: undoing it restores
// what that one held. Without a retention the whole history stays; a
// retention of 0 keeps only the head by age; otherwise what is younger than
// the horizon stays, and so does a revision whose time does not read.
void retain(Collection& run, std::uint64_t revision) {
    run.protected_revisions.insert(revision);
    // Revision 0 has none before it, and subtracting would wrap.
    if (revision > 0) run.protected_revisions.insert(revision - 1);
}

Result<void> protect_recent(Collection& run, std::uint64_t head) {
    // The head is kept before any age is looked at, so it stays even when its own timestamp is
    // past the horizon.
    retain(run, head);
    if (run.retention_days && *run.retention_days == 0) return {};
    std::optional<Instant> horizon;
    if (run.retention_days) {
        const std::uint64_t days = *run.retention_days;
        // Saturates instead of wrapping: 7 days give 604,800 seconds, while a count of days whose
        // product would overflow gives the largest value, not a horizon that is too recent.
        const std::uint64_t seconds =
            days > std::numeric_limits<std::uint64_t>::max() / kDaySeconds ? std::numeric_limits<std::uint64_t>::max()
                                                                          : days * kDaySeconds;
        horizon = seconds_before(run.now, seconds);
    }
    QL_TRY(auto statement, run.connection.prepare("SELECT sequence, timestamp FROM revisions"));
    for (;;) {
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) break;
        QL_TRY(const std::int64_t sequence, statement.integer(0));
        QL_TRY(const std::string_view timestamp, statement.text(1));
        if (sequence < 0) continue;
        const auto time = parse_rfc3339(timestamp);
        // Without a horizon every revision that is not negative passes. With 7 days, a revision 5
        // made six days ago passes and retains 4 as well, even if 4 is ten days old.
        if (!horizon || !time || *time >= *horizon) retain(run, static_cast<std::uint64_t>(sequence));
    }
    return {};
}

}  // namespace

Result<void> protect(Collection& run, std::uint64_t head) {
    QL_CHECK(protect_conflicts(run));
    QL_CHECK(protect_staged(run));
    return protect_recent(run, head);
}

}  // namespace quenlatch_store::gc
