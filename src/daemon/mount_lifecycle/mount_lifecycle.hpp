#pragma once

// The daemon's mounted folders: `mount`, `unmount` and the `sync` of a
// watched folder. Made as a shared object: a native mount's helper is
// watched for as long as the lifecycle lives. A synchronized directory is watched itself; a native
// mount serves a backing directory through the loopback NFS server at its
// mount point, and the backing directory is watched (filed under the mount
// point). The list of synchronized directories is kept in the workspace
// directory so that a daemon started again watches them again; a native
// mount lives only as long as its daemon. When the daemon stops, every
// folder is committed and every native mount undone.
//
// Everything here runs on the daemon's one runtime thread, so the table of
// watchers needs no lock; store work goes to the blocking pool. A request
// for a destination waits while another request for it is under way.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/thread_pool.hpp>

#include "daemon/mount_lifecycle/background_push.hpp"
#include "daemon/mount_lifecycle/directory_watcher.hpp"
#include "daemon/nfs/mount_table.hpp"
#include "daemon/nfs/native_mount.hpp"
#include "daemon/runtime.hpp"
#include "daemon/shared_workspace.hpp"
#include "protocol/daemon/command.hpp"
#include "protocol/daemon/response.hpp"

namespace quenlatch_daemon::mount_lifecycle {

// The file in the workspace directory that lists the mounted directories.
inline constexpr std::string_view kMountedDirectories = "synchronized-directories.json";

class MountLifecycle : public std::enable_shared_from_this<MountLifecycle> {
public:
    // A watched folder's new revision starts the workspace's background push
    // (one at a time): `hosted` first, then the cloud snapshot.
    MountLifecycle(std::shared_ptr<SharedWorkspace> workspace, asio::thread_pool& pool, asio::any_io_executor executor,
                   HostedPush hosted = {}, HostedFeed feed = {},
                   WatchConfig::Source config = WatchConfig::from_environment);

    // `mount`, `unmount` and the question after a folder's failed commits
    // always; `sync` of a watched directory or a native mount.
    bool takes(const quenlatch_protocol::Command& command) const;
    Task<quenlatch_protocol::Result<quenlatch_protocol::Response>> execute(quenlatch_protocol::Command command);

    // A commit made through the daemon: every watched folder syncs soon, so
    // that it shows the new head.
    void head_moved();

    // While a directory is watched the daemon does not stop for idleness.
    bool watching() const { return !watchers_.empty() || !natives_.empty(); }
    // Told when a folder stops being watched by itself, not at a request
    // (a native mount whose helper ended), so that the idle rule is looked at again.
    void on_unwatched(std::function<void()> told) { unwatched_ = std::move(told); }
    const DirectoryWatcher* watcher(std::string_view destination) const;
    // The workspace directory left its path (or came back: no note): every
    // folder's question after failed commits is answered with `note` meanwhile.
    void workspace_moved(std::optional<std::string> note) { left_note_ = std::move(note); }

    // Watches again the directories an earlier daemon had mounted, and has
    // each committed once for the edits made while no daemon ran.
    Task<void> restore();
    // Stops every watcher, then commits each folder as "local-owner" and
    // undoes every native mount.
    Task<void> stop_all();

private:
    Task<quenlatch_protocol::Result<quenlatch_protocol::Response>> mount(quenlatch_protocol::cmd::Mount request);
    Task<quenlatch_protocol::Result<quenlatch_protocol::Response>> mount_native(quenlatch_protocol::cmd::Mount request);
    Task<quenlatch_protocol::Result<quenlatch_protocol::Response>> unmount(std::string destination);
    Task<quenlatch_protocol::Result<quenlatch_protocol::Response>> unmount_native(std::string key);
    // A mount of ours at the folder that this daemon does not hold: a dead
    // one of this workspace (its daemon was killed) is detached and its
    // backing directory committed; any other is refused untouched.
    Task<quenlatch_protocol::Result<quenlatch_protocol::Response>> unmount_unheld_mount(std::string destination,
                                                                                      nfs::FolderMount found);
    Task<quenlatch_protocol::Result<quenlatch_protocol::Response>> sync(quenlatch_protocol::cmd::Sync request);
    Task<void> claim(std::string key);
    void release(const std::string& key) { busy_.erase(key); }
    Task<void> stop_watcher(std::string key);
    using Clock = std::chrono::steady_clock;
    // Files the mount under `key` and watches its helper; `served_again`:
    // when it was made again for a helper that ended.
    void hold(const std::string& key, nfs::NativeMount mount, Clock::time_point served_again = {});
    // A native mount whose helper ends by itself serves nothing any more.
    // Killed (its dead mount still at the folder), it is mounted again at
    // once over the same backing directory, which takes up what the folder
    // took in between. Unmounted by hand, or not to be made again, its
    // record goes as at an unmount, its edits committed.
    static Task<void> serve_again_when_helper_ends(std::weak_ptr<MountLifecycle> lifecycle, std::string key,
                                                   std::shared_ptr<nfs::HelperProcess> helper,
                                                   Clock::time_point served_again);
    void watch(const std::string& key, const std::filesystem::path& directory,
               const std::filesystem::path& edited_as = {});

    std::shared_ptr<SharedWorkspace> workspace_;
    asio::thread_pool& pool_;
    asio::any_io_executor executor_;
    WatchConfig::Source config_;
    std::shared_ptr<SingleFlight> pushes_;
    // Every watched folder's change feed, when the workspace has a hosted drive.
    HostedFeed feed_;
    std::map<std::string, DirectoryWatcher> watchers_;
    std::map<std::string, nfs::NativeMount> natives_;
    std::set<std::string> busy_;
    std::function<void()> unwatched_;
    std::optional<std::string> left_note_;
};

}  // namespace quenlatch_daemon::mount_lifecycle
