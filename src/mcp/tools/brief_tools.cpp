// The overview tools: the brief an agent reads first (six daemon requests,
// each part empty when its request fails) and the hosted sync status.

#include <algorithm>
#include <set>

#include "hosted/remote/hosted_config.hpp"
#include "hosted/remote/offline_queue.hpp"
#include "hosted/remote/sync_state.hpp"
#include "mcp/tools/local_mcp.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"

namespace olto_drive::mcp {

namespace qp = quenlatch_protocol;

namespace {

constexpr std::size_t kRecentPaths = 25;

// Takes a fortieth of the budget and keeps it between 3 and 25: 400 gives 10, 0 gives 3 and 5000
// gives 25. No budget gives the full 25.
std::size_t memory_file_limit(std::optional<std::uint64_t> token_budget) {
    if (!token_budget) return 25;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(*token_budget / 40, 3, 25));
}

// Null both for a failed request and for a reply of another kind, so callers treat the two alike
// and leave their part empty. The pointer refers into the outcome passed in, which is why callers
// keep each reply in a named variable.
template <class Reply>
const Reply* reply_as(const qp::Result<qp::Response>& outcome) {
    return outcome ? std::get_if<Reply>(&*outcome) : nullptr;
}

}  // namespace

ToolOutcome LocalMcp::workspace_brief(const Arguments& args) {
    // The status is the one part the brief cannot do without: its error ends the call. The list
    // parts start as empty arrays, so their keys are present even when a later request fails.
    auto head = status();
    if (!head) return std::unexpected(head.error());
    nlohmann::json brief = {{"actor", agent()},
                            {"grant", qp::json::to_value(grant())},
                            {"status", qp::json::to_value(*head)},
                            {"latest_handoffs", nlohmann::json::array()},
                            {"open_conflicts", nlohmann::json::array()},
                            {"pending_staged", nlohmann::json::array()},
                            {"recent_paths", nlohmann::json::array()},
                            {"memory_files", nlohmann::json::array()}};

    const auto handoffs_reply = daemon(qp::cmd::Handoffs{3, std::nullopt});
    if (const auto* handoffs = reply_as<qp::reply::Handoffs>(handoffs_reply))
        brief["latest_handoffs"] = qp::json::to_value(handoffs->value);
    const auto conflicts_reply = daemon(qp::cmd::Conflicts{});
    if (const auto* conflicts = reply_as<qp::reply::Conflicts>(conflicts_reply))
        for (const qp::Conflict& conflict : conflicts->value)
            if (!conflict.resolved_by) brief["open_conflicts"].push_back(qp::json::to_value(conflict));
    const auto staged_reply = daemon(qp::cmd::StageList{});
    if (const auto* staged = reply_as<qp::reply::StagedList>(staged_reply))
        brief["pending_staged"] = qp::json::to_value(staged->value);
    const auto log_reply = daemon(qp::cmd::Log{10});
    if (const auto* revisions = reply_as<qp::reply::Revisions>(log_reply)) {
        // The set drops paths touched by several revisions and sorts the others. When more than
        // kRecentPaths remain, the cut falls by path order, not by how recent a change is.
        std::set<std::string> touched;
        for (const qp::Revision& revision : revisions->value)
            for (const qp::Change& change : revision.changes) {
                // The path after the change wins, so an entry that went from a to b is listed as
                // b. Without an after side, the former path is listed.
                if (change.after) touched.insert(change.after->path);
                else if (change.before) touched.insert(change.before->path);
            }
        for (const std::string& path : touched) {
            if (brief["recent_paths"].size() == kRecentPaths) break;
            brief["recent_paths"].push_back(path);
        }
    }
    const auto project = args.optional_text("project");
    const std::size_t limit = memory_file_limit(args.number("token_budget"));
    // Project "app" lists "memory/app"; without a project the whole "memory" folder is asked for.
    const auto list_reply = daemon(qp::cmd::List{project ? "memory/" + *project : "memory", std::nullopt});
    if (const auto* entries = reply_as<qp::reply::Entries>(list_reply))
        for (const qp::Entry& entry : entries->value) {
            // Only files are added, so other entries are passed over without using up the limit.
            if (brief["memory_files"].size() == limit) break;
            if (entry.kind == qp::EntryKind::File) brief["memory_files"].push_back(entry.path);
        }
    return output(brief);
}

// Read from the workspace's hosted files alone: no daemon, no network.
ToolOutcome LocalMcp::hosted_status(const Arguments&) {
    namespace remote = quenlatch_daemon::remote;
    const auto settings = remote::HostedDriveConfig::detect(workspace());
    // Settings that fail to read and settings that do not exist both leave the id empty, and both
    // are reported as not configured.
    const std::optional<std::string> drive_id =
        settings && *settings ? std::optional<std::string>((*settings)->drive_id) : std::nullopt;
    // Opened even without a drive id, because the pending count is part of both answers. A queue
    // that does not open counts as 0.
    const auto queue = remote::OfflineCommitQueue::open(workspace(), drive_id);
    const std::size_t pending = queue ? queue->len() : 0;
    if (!drive_id) return output({{"configured", false}, {"connected", false}, {"pending_offline_commits", pending}});
    // drive_id is set only when both layers of settings hold a value, so past the return above the
    // double dereference is valid.
    const auto& drive = **settings;
    const auto state = remote::HostedSyncState::load(workspace(), drive.drive_id);
    // A sync state that fails to load is replaced by a default one, so the answer keeps the same
    // keys.
    const remote::HostedSyncState synced = state ? *state : remote::HostedSyncState{};
    return output({{"configured", true},
                   {"connected", true},
                   {"pending_offline_commits", pending},
                   {"drive_id", drive.drive_id},
                   {"device_id", drive.device_id},
                   {"edge_url", drive.edge_url},
                   {"ws_url", drive.websocket_url()},
                   {"remote_revision", synced.last_synced_remote_revision},
                   {"last_pushed_local_revision", synced.last_pushed_local_revision},
                   {"last_sync_at", synced.last_sync_at ? nlohmann::json(*synced.last_sync_at) : nlohmann::json()}});
}

}  // namespace olto_drive::mcp
