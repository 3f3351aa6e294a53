#pragma once

// Commit envelopes the hosted drive has not yet accepted, oldest first:
// "offline-commits.json", rewritten whole after every change. Every entry
// names the drive it is for, and an entry leaves the queue only after a
// successful delivery and a successful rewrite.

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hosted/remote/commit_envelope.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::remote {

inline constexpr std::string_view kOfflineQueueFile = "offline-commits.json";

struct QueuedCommit {
    quenlatch_protocol::CommitRequest request;
    ContentIdentities content_identities;
    std::optional<std::string> drive_id;  // absent only in files written before it was kept

    bool operator==(const QueuedCommit&) const = default;
};

class OfflineCommitQueue {
public:
    // The queue for `drive_id` (none: whatever drive it holds, for listing).
    // A file whose entries belong to another drive is refused; an unreadable
    // one is moved aside under a time-stamped name and reported, never emptied.
    static quenlatch_protocol::Result<OfflineCommitQueue> open(const std::filesystem::path& workspace,
                                                               std::optional<std::string> drive_id);

    std::size_t len() const;
    bool is_empty() const;
    std::optional<QueuedCommit> peek_front() const;
    std::vector<std::string> operation_ids() const;
    // Copies of every queued envelope, oldest first.
    std::vector<QueuedCommit> entries() const;
    // Appends unless that operation id is queued; the number of entries after.
    quenlatch_protocol::Result<std::size_t> push_envelope(QueuedCommit entry);
    // The same for many, with one rewrite.
    quenlatch_protocol::Result<std::size_t> push_envelopes(std::vector<QueuedCommit> entries);
    // Removes the oldest entry; when the file cannot be rewritten it stays queued.
    quenlatch_protocol::Result<std::optional<QueuedCommit>> pop_front_envelope();
    // Removes up to `count` oldest entries with one rewrite; all stay when it fails.
    quenlatch_protocol::Result<std::vector<QueuedCommit>> pop_front_envelopes(std::size_t count);

private:
    OfflineCommitQueue(std::filesystem::path path, std::optional<std::string> drive_id, std::deque<QueuedCommit> entries)
        : path_(std::move(path)), drive_id_(std::move(drive_id)), entries_(std::move(entries)),
          mutex_(std::make_unique<std::mutex>()) {}
    quenlatch_protocol::Result<void> persist() const;

    std::filesystem::path path_;
    std::optional<std::string> drive_id_;
    std::deque<QueuedCommit> entries_;
    std::unique_ptr<std::mutex> mutex_;
};

}  // namespace quenlatch_daemon::remote

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_daemon::remote::QueuedCommit> {
    using T = quenlatch_daemon::remote::QueuedCommit;
    static constexpr std::string_view name = "QueuedCommit";
    static constexpr auto fields = Fields{
        field("request", &T::request),
        field("content_identities", &T::content_identities).with_default().omitted_when_empty(),
        field("drive_id", &T::drive_id),
    };
};

}  // namespace quenlatch_protocol::json
