#include "cli/arms/hosted_sync.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "cli/arms/hosted_arms.hpp"
#include "cli/run/output.hpp"
#include "daemon/daemon_log.hpp"
#include "hosted/feed/change_feed.hpp"
#include "hosted/sync/pull.hpp"
#include "hosted/sync/shortfall.hpp"
#include "hosted/sync/sync_run.hpp"

namespace olto_drive {

namespace {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

struct Engine {
    quenlatch_daemon::remote::HostedSyncClient client;
    std::shared_ptr<quenlatch_daemon::SharedWorkspace> workspace;
};

// The hosted client of the workspace at `root`, or why not.
quenlatch_protocol::Result<quenlatch_daemon::remote::HostedSyncClient> hosted_client(const std::filesystem::path& root) {
    auto config = quenlatch_daemon::remote::HostedDriveConfig::detect(root);
    if (!config) return fail(shown(config.error()));
    if (!*config)
        return fail(ProtocolError::invalid("no hosted drive configured; run `olto-drive hosted connect <drive_id>`"));
    auto client = quenlatch_daemon::remote::HostedSyncClient::from_config(std::move(**config), account_store());
    if (!client) return fail(shown(client.error()));
    return client;
}

// The workspace's hosted client and the workspace opened here, or why not
// (the group's arm has checked that the workspace exists).
quenlatch_protocol::Result<Engine> engine(RunContext& context) {
    QL_TRY(auto client, hosted_client(context.workspace));
    auto workspace = context.client.open();
    if (!workspace) return fail(shown(workspace.error()));
    return Engine{std::move(client), std::make_shared<quenlatch_daemon::SharedWorkspace>(std::move(*workspace))};
}

// What the daemon's background pushes and pulls leave unsettled: each entry
// goes to the log once, when it first appears, not again on every run while
// it stays open. A run that fails is logged every time.
class OpenEntriesLog {
public:
    template <class Report>
    void log(const std::string& run, const quenlatch_protocol::Result<Report>& report) {
        if (!report) {
            quenlatch_daemon::log_report(run + ": " + report.error().to_string());
            return;
        }
        // An entry is its revision with what is told of it.
        std::set<std::pair<std::string, std::string>> open;
        for (const auto& entry : quenlatch_daemon::sync::open_entries(*report))
            open.emplace(entry.operation_id, entry.told.to_string());
        const std::lock_guard lock(mutex_);
        auto& logged = logged_[run];
        for (const auto& entry : open)
            if (!logged.contains(entry)) quenlatch_daemon::log_report(run + ": " + entry.second);
        logged = std::move(open);
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::set<std::pair<std::string, std::string>>> logged_;
};

// One per daemon, which serves one workspace.
OpenEntriesLog& open_entries_log() {
    static OpenEntriesLog log;
    return log;
}

// A report is printed also when what it holds fails the command.
template <class Report>
ArmResult printed(quenlatch_protocol::Result<Report> report) {
    if (!report) return fail(shown(report.error()));
    return printed_unless(print(*report), hosted_shortfall(*report));
}

}  // namespace

template <class Report>
std::optional<ProtocolError> hosted_shortfall(const Report& report) {
    const auto missed = quenlatch_daemon::sync::shortfall(report);
    if (!missed) return std::nullopt;
    return shown(*missed);
}
template std::optional<ProtocolError> hosted_shortfall(const quenlatch_daemon::sync::HostedPushReport&);
template std::optional<ProtocolError> hosted_shortfall(const quenlatch_daemon::sync::HostedPullReport&);
template std::optional<ProtocolError> hosted_shortfall(const quenlatch_daemon::sync::HostedSyncReport&);

ArmResult run_hosted_sync(RunContext& context, cli::HostedAction::Sync command) {
    QL_TRY(const Engine run, engine(context));
    return printed(quenlatch_daemon::sync::sync_hosted(run.client, run.workspace, command.destination));
}

ArmResult run_hosted_push(RunContext& context, cli::HostedAction::Push) {
    QL_TRY(const Engine run, engine(context));
    return printed(quenlatch_daemon::sync::push_workspace(run.client, run.workspace));
}

ArmResult run_hosted_pull(RunContext& context, cli::HostedAction::Pull command) {
    QL_TRY(const Engine run, engine(context));
    return printed(quenlatch_daemon::sync::pull_remote_changes(run.client, run.workspace, command.destination));
}

quenlatch_protocol::Result<std::optional<quenlatch_daemon::sync::HostedSyncReport>> sync_folder_with_hosted_drive(
    RunContext& context, const std::filesystem::path& folder) {
    // Settings that are absent or unusable leave the drive out, silently.
    auto client = hosted_client(context.workspace);
    if (!client) return std::nullopt;
    auto workspace = context.client.open();
    if (!workspace) return fail(shown(workspace.error()));
    auto shared = std::make_shared<quenlatch_daemon::SharedWorkspace>(std::move(*workspace));
    auto report = quenlatch_daemon::sync::sync_hosted(*client, shared, folder);
    if (!report) return fail(shown(report.error()));
    return std::optional(std::move(*report));
}

void push_in_background(const std::shared_ptr<quenlatch_daemon::SharedWorkspace>& workspace) {
    std::filesystem::path root;
    {
        const std::lock_guard lock(workspace->mutex);
        root = workspace->workspace.root();
    }
    auto client = hosted_client(root);
    if (!client) return;
    open_entries_log().log("hosted push", quenlatch_daemon::sync::push_workspace(*client, workspace));
}

quenlatch_daemon::mount_lifecycle::StopFeed start_change_feed(
    const boost::asio::any_io_executor& executor, boost::asio::thread_pool& pool,
    const std::shared_ptr<quenlatch_daemon::SharedWorkspace>& workspace, const std::filesystem::path& directory,
    const std::shared_ptr<quenlatch_daemon::mount_lifecycle::WatchSignals>& signals) {
    // The workspace's directory never changes while it is open: no lock needed to read it.
    auto client = hosted_client(workspace->workspace.root());
    if (!client) return {};
    // A pull's writes are announced like a sync of the watcher's own: edits
    // seen meanwhile are committed once it ends, never dropped.
    quenlatch_daemon::feed::PullMarks marks{[signals] { signals->begin_sync(); },
                                            [signals] {
                                                if (signals->end_sync()) signals->notify();
                                            },
                                            [](const quenlatch_daemon::feed::PullMarks::PullOutcome& report) {
                                                open_entries_log().log("hosted pull", report);
                                            }};
    auto feed = std::make_shared<quenlatch_daemon::feed::ChangeFeed>(quenlatch_daemon::feed::ChangeFeed::spawn(
        executor, pool, workspace, std::move(*client), directory, std::move(marks)));
    return [feed] { return feed->stop(); };
}

}  // namespace olto_drive
