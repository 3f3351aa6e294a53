/*
 * Carries out mount, unmount, sync and folder-failure requests for directories tied to a
 * workspace, either a plain synchronized folder or a native mount shown over a backing directory.
 * Requests enter through execute, which claims the folder_key of the destination while the handler
 * changes the two tables under that key, watchers_ and natives_. For a native mount the watcher
 * follows the backing directory, while replies and logs name the mount point. Blocking work goes
 * to the pool, and the tables are touched between waits on the executor. Teardown keeps one order:
 * stop the watcher, commit, unmount, then commit again what landed late.
 */
#include "daemon/mount_lifecycle/mount_lifecycle.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "crypto/keys/key_files.hpp"
#include "daemon/daemon_log.hpp"
#include "daemon/mount_lifecycle/blocking_job.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_systems.hpp"
#include "protocol/utf8.hpp"
#include "daemon/errors.hpp"
#include "store/mount/marker.hpp"

namespace quenlatch_daemon::mount_lifecycle {

namespace fs = std::filesystem;
namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;
using quenlatch_platform::folder_key;
using quenlatch_protocol::Command;
using quenlatch_protocol::fail;
using quenlatch_protocol::Grant;
using quenlatch_protocol::MountStatus;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Response;
using quenlatch_protocol::Result;
using quenlatch_store::sqlite::Workspace;

namespace {

constexpr std::string_view kDetached = "synchronized directory detached; plaintext was not deleted";
constexpr std::string_view kDeadDetached =
    "native mount was no longer served (the daemon serving it had ended) and is detached";
// Reported by a fresh native mount and by each later sync of it that met no conflict, so both
// answers show the same mode.
constexpr std::string_view kNativeMode = "loopback-nfs-v3";
// The wording the desktop application knows; the events come from inotify here.
constexpr std::string_view kNativeMounted = "Native loopback NFS mounted; inotify auto-sync active.";
constexpr std::string_view kNativeSynced = "Local edits committed and native mount refreshed.";
// A mount made again whose helper ends sooner than this is not made again once more.
constexpr auto kShortestServing = std::chrono::seconds(1);

// The mounted directories, as their requests named them.
using MountedList = std::vector<std::string>;

fs::path list_path(const Workspace& workspace) { return workspace.root() / kMountedDirectories; }

// A file that cannot be read or parsed, or that holds something other than an array, gives an
// empty list, and items that are not strings are skipped. The first mount of a workspace therefore
// needs no file beforehand.
MountedList read_list(const Workspace& workspace) {
    auto text = quenlatch_crypto::keys::read_file(list_path(workspace), "mounted directories");
    if (!text) return {};
    auto value = quenlatch_protocol::json::parse_value(*text);
    MountedList list;
    if (!value || !value->is_array()) return list;
    for (const auto& item : *value)
        if (item.is_string()) list.push_back(item.get<std::string>());
    return list;
}

// Kept private (0600, written through a temporary sibling) like the other
// registries of the workspace directory.
Result<void> write_list(const Workspace& workspace, const MountedList& list) {
    return quenlatch_crypto::keys::replace_file(list_path(workspace), quenlatch_protocol::json::dump(nlohmann::json(list)));
}

// Destinations are compared by folder_key, so two spellings with the same key give one entry, the
// first spelling stays, and nothing is written the second time.
Result<void> remember(const Workspace& workspace, const std::string& destination) {
    MountedList list = read_list(workspace);
    for (const auto& known : list)
        if (folder_key(known) == folder_key(destination)) return {};
    list.push_back(destination);
    return write_list(workspace, list);
}

// Drops every entry that shares the key, whatever its spelling. A destination that is not listed
// is no error; the list is then written back as it was.
Result<void> forget(const Workspace& workspace, const std::string& destination) {
    MountedList list = read_list(workspace);
    std::erase_if(list, [&](const std::string& known) { return folder_key(known) == folder_key(destination); });
    return write_list(workspace, list);
}

// What became of a folder's edits at its unmount.
std::string edits_told(const Result<MountStatus>& committed, const fs::path& backing) {
    if (!committed)
        return "edits were not committed (" + committed.error().to_string() + ") and remain in " +
               quenlatch_protocol::utf8::lossy(backing.native()) +
               ", and the next `mount --native` of the folder shows them again";
    // A conflict is a successful result that its mode tells apart, so its own message is told
    // instead of a revision.
    if (committed->mode == "conflict") return committed->message;
    return "edits committed at revision " + std::to_string(committed->revision);
}

// The entries a folder's commits left out, told at its unmount: those it
// deleted, each saying that the workspace keeps it, then where those the
// folder holds stay.
std::string left_out_told(const fs::path& folder, std::string_view where) {
    // With no registry or nothing left out the text is empty, so callers append the result without
    // testing it.
    const auto registry = quenlatch_store::mount::read_mount_registry(folder);
    if (!registry || registry->left_out.empty()) return {};
    std::vector<quenlatch_store::mount::LeftOutEntry> deleted, held;
    // The conditional yields a reference to one of the two vectors. One deleted entry and two held
    // ones give "; " with the deleted text, then "; ", `where`, ": " and the text of both held
    // ones.
    for (const auto& entry : registry->left_out) (entry.deleted ? deleted : held).push_back(entry);
    std::string told;
    if (!deleted.empty()) told += "; " + quenlatch_store::mount::left_out_texts(deleted);
    if (!held.empty()) told += "; " + std::string(where) + ": " + quenlatch_store::mount::left_out_texts(held);
    return told;
}

// Where a native mount's left-out entries stay once it is unmounted.
std::string kept_in_backing(const fs::path& backing) {
    return "they stay in " + quenlatch_protocol::utf8::lossy(backing.native()) +
           ", and the next `mount --native` of the folder shows them again";
}

// The answer to the unmount of a native mount, `lead` first: a failure while
// edits the folder no longer shows are left uncommitted in its backing directory.
Result<Response> unmounted_reply(std::string_view lead, const Result<MountStatus>& committed, const fs::path& backing) {
    std::string text = std::string(lead) + "; " + edits_told(committed, backing) +
                       left_out_told(backing, kept_in_backing(backing));
    // The mount is gone by now, yet the reply is a failure of the same kind as the commit's error,
    // carrying the whole text, so that a client does not take the edits for committed.
    if (!committed) return fail(ProtocolError(committed.error().kind(), std::move(text)));
    return Response(reply::Text{std::move(text)});
}

// Any command but these three would make std::get throw. Folder-failure requests do not come this
// far, because execute answers them before it asks for a destination.
const std::string& destination_of(const Command& command) {
    if (const auto* sync = std::get_if<cmd::Sync>(&command)) return sync->destination;
    if (const auto* unmount = std::get_if<cmd::Unmount>(&command)) return unmount->destination;
    return std::get<cmd::Mount>(command).destination;
}

}  // namespace

// Members are initialized in the order the class declares them, so workspace_, pool_ and executor_
// must stay declared ahead of pushes_, which is built from them. The one SingleFlight is handed to
// every watcher started here, which keeps pushes asked for by different folders from overlapping.
MountLifecycle::MountLifecycle(std::shared_ptr<SharedWorkspace> workspace, asio::thread_pool& pool,
                               asio::any_io_executor executor, HostedPush hosted, HostedFeed feed,
                               WatchConfig::Source config)
    : workspace_(std::move(workspace)), pool_(pool), executor_(std::move(executor)), config_(std::move(config)),
      pushes_(std::make_shared<SingleFlight>(executor_, background_push(workspace_, pool_, std::move(hosted)))),
      feed_(std::move(feed)) {}

// Mounts, unmounts and failure queries are taken whatever their destination. A sync is taken when
// its folder is in one of the two tables; for any other folder the answer is false.
bool MountLifecycle::takes(const Command& command) const {
    if (std::holds_alternative<cmd::Mount>(command) || std::holds_alternative<cmd::Unmount>(command) ||
        std::holds_alternative<cmd::FolderFailure>(command))
        return true;
    const auto* sync = std::get_if<cmd::Sync>(&command);
    if (sync == nullptr) return false;
    const std::string key = folder_key(sync->destination);
    return watchers_.contains(key) || natives_.contains(key);
}

// Each watcher just sets a flag and wakes its loop, so this returns without waiting for any
// refresh.
void MountLifecycle::head_moved() {
    for (auto& [key, watcher] : watchers_) watcher.head_moved();
}

// The pointer leads into the table, and stop_watcher can remove the entry during any wait. Use it
// before the next co_await and do not keep it.
const DirectoryWatcher* MountLifecycle::watcher(std::string_view destination) const {
    const auto found = watchers_.find(folder_key(destination));
    return found == watchers_.end() ? nullptr : &found->second;
}

Task<Result<Response>> MountLifecycle::execute(Command command) {
    // Answered at once, also while a sync of the folder runs.
    if (const auto* asked = std::get_if<cmd::FolderFailure>(&command)) {
        // left_note_ goes before the watcher's own failure. With neither, which includes a folder
        // that has no watcher, the reply is empty.
        const DirectoryWatcher* found = watcher(asked->destination);
        auto failure = left_note_ ? left_note_ : found ? found->failure() : std::nullopt;
        if (!failure) co_return Response(reply::Empty{});
        co_return Response(reply::Text{std::move(*failure)});
    }
    // Taken before the command is moved into its handler, since the same key is needed again for
    // the release.
    const std::string key = folder_key(destination_of(command));
    co_await claim(key);
    // (g++ 12 mishandles temporaries with destructors inside a co_await
    // expression: every task is made in a statement of its own first.)
    std::optional<Task<Result<Response>>> work;
    if (auto* mount_request = std::get_if<cmd::Mount>(&command))
        work.emplace(mount(std::move(*mount_request)));
    else if (auto* unmount_request = std::get_if<cmd::Unmount>(&command))
        work.emplace(unmount(std::move(unmount_request->destination)));
    else if (auto* sync_request = std::get_if<cmd::Sync>(&command))
        work.emplace(sync(std::move(*sync_request)));
    Result<Response> outcome = fail(ProtocolError::invalid("not a mount lifecycle request"));
    if (work) outcome = co_await std::move(*work);
    // Failures come back as values, so a handler that fails reaches this too. A return added
    // between claim and release would leave the key in busy_, and later requests for the folder
    // would wait without end.
    release(key);
    co_return outcome;
}

// Requests for one destination run one after the other.
Task<void> MountLifecycle::claim(std::string key) {
    // Waiting is a poll, not a queue: a key released 5 ms after a look is noticed about 15 ms
    // later, and of several waiters the one whose timer fires first gets it, not necessarily the
    // one that came first.
    asio::steady_timer timer(executor_);
    while (busy_.contains(key)) {
        timer.expires_after(std::chrono::milliseconds(20));
        co_await timer.async_wait(use_nothrow);
    }
    // No wait lies between the last look and this insert, so on the runtime's one thread two
    // waiters cannot both take the key.
    busy_.insert(key);
}

Task<Result<Response>> MountLifecycle::mount(cmd::Mount request) {
    if (request.native) {
        // A client port belongs to native mounts alone. It is checked here because mount_native
        // dereferences it without looking.
        if (!request.client_port) co_return fail(ProtocolError::invalid("native mount request is missing its reserved port"));
        auto mounting = mount_native(std::move(request));
        co_return co_await std::move(mounting);
    }
    if (request.client_port)
        co_return fail(ProtocolError::invalid("a synchronized-directory mount carries no client port"));
    const fs::path directory = request.destination;
    // The lambda refers to this coroutine's locals while it runs on the pool. That holds because
    // the task is awaited in this same frame, before they end.
    auto mounting = with_workspace<MountStatus>(workspace_, pool_, [&](Workspace& workspace) -> Result<MountStatus> {
        quenlatch_store::mount::take_back_native_backing(workspace.root(), directory);
        QL_TRY(MountStatus mounted, workspace.mount_workspace(directory, request.actor));
        // Recorded after the mount succeeded, so that restore finds the folder when the daemon
        // starts again. A list that cannot be written fails the whole request.
        QL_CHECK(remember(workspace, request.destination));
        return mounted;
    });
    auto status = co_await std::move(mounting);
    if (!status) co_return fail(std::move(status).error());
    const std::string key = folder_key(request.destination);
    // A repeated mount of a watched folder ends the old loop before the new one starts; otherwise
    // two loops would commit the same directory.
    auto stopping = stop_watcher(key);
    co_await std::move(stopping);
    watch(key, directory);
    co_return Response(reply::Mount{std::move(*status)});
}

// Prepares the backing directory, mounts it over the mount point, starts a watcher on the backing,
// and enters both tables once everything worked. The destination is not put on the list of mounted
// directories, so restore does not learn of it from here.
Task<Result<Response>> MountLifecycle::mount_native(cmd::Mount request) {
    const std::string key = folder_key(request.destination);
    if (natives_.contains(key)) co_return fail(ProtocolError::invalid("directory is already mounted"));
    const fs::path mountpoint = request.destination;
    bool held = false;
    auto preparing = with_workspace<MountStatus>(workspace_, pool_, [&](Workspace& workspace) -> Result<MountStatus> {
        // Set on the pool and read after the wait. It goes to the mounting step and later decides
        // whether the new watcher is woken at once.
        held = quenlatch_store::mount::native_mount_folder(workspace.root(), mountpoint);
        const fs::path backing = quenlatch_store::mount::native_backing(workspace.root(), mountpoint);
        std::error_code error;
        // Makes the parent alone; the backing directory itself is left to mount_workspace. The
        // error_code form reports a failure as a value instead of throwing out of the pool job.
        fs::create_directories(backing.parent_path(), error);
        if (error) return fail(ipc::io_error(error));
        return workspace.mount_workspace(backing, request.actor);
    });
    auto prepared = co_await std::move(preparing);
    if (!prepared) co_return fail(std::move(prepared).error());
    auto mounting =
        nfs::mount_directory(pool_, fs::path(prepared->destination), mountpoint, *request.client_port, held);
    auto mounted = co_await std::move(mounting);
    if (!mounted) co_return fail(std::move(mounted).error());

    // A mount that cannot be watched or reported is undone at once.
    auto started =
        DirectoryWatcher::start(executor_, workspace_, pool_, mounted->backing(), config_(), pushes_, feed_, mountpoint);
    auto reading = with_workspace<quenlatch_protocol::WorkspaceStatus>(
        workspace_, pool_, [](Workspace& workspace) { return workspace.status(); });
    auto status = co_await std::move(reading);
    // Both outcomes are judged together, so a started watcher is also stopped when the status
    // could not be read. It stops before the unmount, and its own error goes first when both
    // failed.
    if (!started || !status) {
        if (started) {
            auto stopping = started->stop();
            co_await std::move(stopping);
        }
        auto undoing = mounted->unmount(pool_, true);
        (void)co_await std::move(undoing);
        co_return fail(!started ? std::move(started).error() : std::move(status).error());
    }
    // What the folder took while not mounted is in the backing directory now, unseen by the watch.
    if (held) started->poke();
    // Each failure above returns before this point, so a folder already watched as a plain
    // synchronized directory keeps its watcher when the native mount does not come up.
    auto replacing = stop_watcher(key);
    co_await std::move(replacing);
    watchers_.insert_or_assign(key, std::move(*started));
    hold(key, std::move(*mounted));
    co_return Response(reply::Mount{MountStatus{std::move(request.destination), std::string(kNativeMode), true, true,
                                                status->head_revision, std::string(kNativeMounted)}});
}

// The caller holds the claim on the key and has seen it in natives_. The node extracted below is
// used unchecked, and an absent key would give an empty one.
Task<Result<Response>> MountLifecycle::unmount_native(std::string key) {
    auto stopping = stop_watcher(key);
    co_await std::move(stopping);
    // Out of the table while it is committed and unmounted; put back if it stays mounted.
    nfs::NativeMount mount = std::move(natives_.extract(key).mapped());
    // The empty change set stands for the whole folder, not for no edits. A failure here does not
    // hold up the unmount, because the files stay in the backing directory and are committed once
    // more afterwards.
    auto syncing = sync_backing(workspace_, pool_, mount.backing(), Grant::local_owner(), {}, mount.mountpoint());
    auto committed = co_await std::move(syncing);
    // Passes false, where undoing a mount, a helper's end and shutdown pass true. Here a failed
    // unmount is answered to the user and the mount goes back into service.
    auto unmounting = mount.unmount(pool_, false);
    auto unmounted = co_await std::move(unmounting);
    if (!unmounted) {
        // Still mounted: watched again, the commit made above stays.
        watch(key, mount.backing(), mount.mountpoint());
        natives_.insert_or_assign(key, std::move(mount));
        co_return fail(std::move(unmounted).error());
    }
    // Writes still on their way through the mount landed while it went.
    auto settling = sync_backing(workspace_, pool_, mount.backing(), Grant::local_owner(), {}, mount.mountpoint());
    // Replaces the first outcome, so the reply tells of this later sync. If the first made
    // revision 7 and a late write made 8, the text says 8.
    committed = co_await std::move(settling);
    co_return unmounted_reply("native mount unmounted", committed, mount.backing());
}

// Handles a mount found at the destination that natives_ does not hold. Refusals come first, and a
// mount that still answers is left alone; a dead one is detached, then its backing directory is
// committed.
Task<Result<Response>> MountLifecycle::unmount_unheld_mount(std::string destination, nfs::FolderMount found) {
    if (auto refused = nfs::refusal(found, destination)) co_return fail(std::move(*refused));
    // This daemon holds every mount of its workspace that answers.
    if (found != nfs::FolderMount::dead)
        co_return fail(ProtocolError::permission("directory is mounted by another workspace"));
    auto detaching = nfs::detach_dead_mount(pool_, destination);
    if (auto detached = co_await std::move(detaching); !detached) co_return fail(std::move(detached).error());
    // What was written before its daemon ended is in the backing directory.
    const fs::path backing = quenlatch_store::mount::native_backing(workspace_->workspace.root(), destination);
    auto syncing = sync_backing(workspace_, pool_, backing, Grant::local_owner(), {}, destination);
    const auto committed = co_await std::move(syncing);
    co_return unmounted_reply(kDeadDetached, committed, backing);
}

// The waiting coroutine gets a weak pointer, so a helper that runs for days does not keep this
// object alive. weak_from_this needs the object to be owned by a shared_ptr; without one the lock
// after the wait fails and nothing is served again.
void MountLifecycle::hold(const std::string& key, nfs::NativeMount mount, Clock::time_point served_again) {
    if (const auto& helper = mount.helper())
        asio::co_spawn(executor_, serve_again_when_helper_ends(weak_from_this(), key, helper, served_again),
                       asio::detached);
    natives_.insert_or_assign(key, std::move(mount));
}

Task<void> MountLifecycle::serve_again_when_helper_ends(std::weak_ptr<MountLifecycle> lifecycle, std::string key,
                                                        std::shared_ptr<nfs::HelperProcess> helper,
                                                        Clock::time_point served_again) {
    auto ending = helper->until_ended();
    co_await std::move(ending);
    // From here the strong pointer keeps the object alive through the waits below. If it is gone
    // already, there is no table left to mend.
    const auto self = lifecycle.lock();
    if (!self) co_return;
    co_await self->claim(key);
    // An unmount may have taken it meanwhile, and a new mount its place.
    const auto found = self->natives_.find(key);
    // The helper pointer tells this very mount from a newer one under the same key, whose helper
    // is another object and has a coroutine of its own.
    if (found != self->natives_.end() && found->second.helper() == helper) {
        nfs::NativeMount mount = std::move(self->natives_.extract(found).mapped());
        const fs::path mountpoint = mount.mountpoint();
        const fs::path backing = mount.backing();
        // Copied out beforehand, because making the mount again needs the same backing, mount
        // point and port after the old one was taken down.
        const std::uint16_t port = mount.client_port();
        const std::string shown = quenlatch_protocol::utf8::lossy(mountpoint.native());
        // Killed, its mount is still there, dead: saves fail until it is
        // served again. Unmounted by hand, the folder is the user's again.
        auto looking = on_pool<nfs::MountStack>(self->pool_,
                                                [&] { return nfs::own_mount_stack(mountpoint, mount.identity()); });
        const bool killed = nfs::holds_own(co_await std::move(looking));
        // Done in both cases and with its result ignored: a dead mount has to go before a new one
        // can take its place, and one unmounted by hand just has its remains cleared.
        auto detaching = mount.unmount(self->pool_, true);
        (void)co_await std::move(detaching);
        // One made again that ends as soon as it is up would only end again.
        const bool again = killed && Clock::now() - served_again > kShortestServing;
        // Stays empty when no remount is tried, which differs from a try that failed. With the
        // limit at one second, a remade mount whose helper ends after 0.4 s is given up, and one
        // that lasted 5 s is made again.
        std::optional<Result<nfs::NativeMount>> remounted;
        if (again) {
            auto mounting = nfs::mount_directory(self->pool_, backing, mountpoint, port, true);
            remounted = co_await std::move(mounting);
        }
        if (remounted && *remounted) {
            log_report("the mount helper serving " + shown + " ended; the folder is served again");
            // Starts a fresh wait for the new helper and measures its serving time from now. The
            // watcher needs no change, since it follows the backing directory, which stayed the
            // same.
            self->hold(key, std::move(**remounted), Clock::now());
        } else {
            if (!killed)
                log_report("the native mount at " + shown + " was unmounted outside the drive; it is no longer served");
            else if (!again)
                log_report("the mount helper serving " + shown +
                           " ended again as soon as it was up; the folder is no longer served");
            else
                log_report("the mount helper serving " + shown + " ended and the folder could not be served again: " +
                           (*remounted).error().to_string());
            // The folder is given up: its watcher ends first, then what the backing directory
            // holds is committed, and last unwatched_ is called if one is set.
            auto stopping = self->stop_watcher(key);
            co_await std::move(stopping);
            auto syncing = sync_backing(self->workspace_, self->pool_, backing, Grant::local_owner(), {}, mountpoint);
            (void)co_await std::move(syncing);
            if (self->unwatched_) self->unwatched_();
        }
    }
    self->release(key);
}

// Tries three cases in turn: a native mount held here, some other mount found at the path, and a
// plain synchronized folder. The order matters, since the last case reads and commits the
// destination itself, which under a mount would be the mounted view.
Task<Result<Response>> MountLifecycle::unmount(std::string destination) {
    if (const std::string key = folder_key(destination); natives_.contains(key)) {
        auto unmounting = unmount_native(key);
        co_return co_await std::move(unmounting);
    }
    const fs::path backing = quenlatch_store::mount::native_backing(workspace_->workspace.root(), destination);
    auto looking = on_pool<nfs::FolderMount>(pool_, [&] { return nfs::folder_mount(destination, backing); });
    if (const nfs::FolderMount found = co_await std::move(looking); found != nfs::FolderMount::none) {
        auto unmounting = unmount_unheld_mount(std::move(destination), found);
        co_return co_await std::move(unmounting);
    }
    // Noted before stop_watcher erases the entry; the reply below needs it to tell a detached
    // folder from one that was never mounted.
    const bool watched = watchers_.contains(folder_key(destination));
    auto stopping = stop_watcher(folder_key(destination));
    co_await std::move(stopping);
    // What the folder holds is committed once more, quiet period or not.
    std::optional<Result<MountStatus>> committed;
    const bool marked =
        quenlatch_store::mount::is_synchronized_directory(workspace_->workspace.root(), destination, false);
    // Without the marker the folder is not committed, so unmounting an unrelated directory does
    // not bring its files into the workspace.
    if (marked) {
        auto syncing = sync_backing(workspace_, pool_, destination, Grant::local_owner());
        committed = co_await std::move(syncing);
    }
    // Read before the marker that lists them goes.
    const std::string left_out = left_out_told(destination, "they stay in the folder");
    // Whether the folder was listed to be watched again.
    auto detaching = with_workspace<bool>(workspace_, pool_, [&](Workspace& workspace) -> Result<bool> {
        // Read before forget removes the entry, in the same job, so that the answer describes the
        // list as this request found it.
        const MountedList listed = read_list(workspace);
        const bool was_listed = std::ranges::any_of(
            listed, [&](const std::string& known) { return folder_key(known) == folder_key(destination); });
        QL_CHECK(workspace.unmount_workspace(destination));
        QL_CHECK(forget(workspace, destination));
        return was_listed;
    });
    auto detached = co_await std::move(detaching);
    if (!detached) co_return fail(std::move(detached).error());
    // One sign is enough to count as detached. A folder whose marker is gone and whose watcher
    // never started, but which was still listed, has just been taken off the list and gets the
    // ordinary reply.
    if (!watched && !marked && !*detached)
        co_return Response(reply::Text{"nothing to unmount: " + quenlatch_protocol::utf8::lossy(destination) +
                                       " is not mounted by this workspace"});
    std::string text(kDetached);
    // Unlike a native unmount, a failed commit is told inside a successful reply: the files are
    // still in the folder where the user can see them.
    if (committed && !*committed)
        text += "; edits were not committed (" + committed->error().to_string() + ")";
    else if (committed && (*committed)->mode == "conflict")
        text += "; " + (*committed)->message;
    text += left_out;
    co_return Response(reply::Text{std::move(text)});
}

Task<Result<Response>> MountLifecycle::sync(cmd::Sync request) {
    const std::string key = folder_key(request.destination);
    // The watcher may be gone by now (an unmount ran first); the sync runs all the same.
    const auto native = natives_.find(key);
    const bool is_native = native != natives_.end();
    // Copied before the wait, so the iterator into natives_ is not used once other coroutines have
    // had a chance to change the table.
    const fs::path path = is_native ? native->second.backing() : fs::path(request.destination);
    // Takes over the edits noted so far, since this sync covers the whole folder. The watcher is
    // looked up anew after the wait instead of keeping the iterator, because stop_all empties the
    // table without claiming keys.
    if (auto found = watchers_.find(key); found != watchers_.end()) found->second.mark_sync_start();
    auto syncing = sync_backing(workspace_, pool_, path, std::move(request.grant), {}, request.destination);
    auto status = co_await std::move(syncing);
    // A conflict counts as success here, because it comes back as a value. It clears a failure
    // shown earlier, while a real error gives the edits back to the loop.
    if (auto found = watchers_.find(key); found != watchers_.end()) found->second.mark_sync_end(status.has_value());
    if (!status) co_return fail(std::move(status).error());
    if (is_native) {
        // Reported as the mount point the user knows, not its backing directory.
        status->destination = std::move(request.destination);
        status->mounted = true;
        if (status->mode != "conflict") {
            status->mode = kNativeMode;
            status->message = kNativeSynced;
        }
    }
    co_return Response(reply::Mount{std::move(*status)});
}

// Does nothing when the key has no watcher, so callers need not look first. The key is taken by
// value because the coroutine may outlive the caller's temporary.
Task<void> MountLifecycle::stop_watcher(std::string key) {
    const auto found = watchers_.find(key);
    if (found == watchers_.end()) co_return;
    // Moved out and erased before the wait, so nobody finds a watcher that is halfway stopped, and
    // the local keeps it alive until its loop has ended.
    DirectoryWatcher watcher = std::move(found->second);
    watchers_.erase(found);
    auto ending = watcher.stop();
    co_await std::move(ending);
}

// A directory whose watcher cannot start stays synchronized, without automatic commits.
void MountLifecycle::watch(const std::string& key, const fs::path& directory, const fs::path& edited_as) {
    // The settings are asked for at each start, not once at construction. Callers make sure that
    // no older watcher runs under the key, since replacing an entry does not wait for its loop.
    auto started = DirectoryWatcher::start(executor_, workspace_, pool_, directory, config_(), pushes_, feed_, edited_as);
    if (started) watchers_.insert_or_assign(key, std::move(*started));
}

Task<void> MountLifecycle::restore() {
    auto reading = with_workspace<MountedList>(workspace_, pool_, [](Workspace& workspace) -> Result<MountedList> {
        const MountedList listed = read_list(workspace);
        MountedList kept;
        for (const auto& destination : listed)
            if (quenlatch_store::mount::is_synchronized_directory(workspace.root(), destination, false))
                kept.push_back(destination);
        // Written only when a directory was dropped: the first request waits
        // for this holder of the workspace, and the write syncs twice.
        if (kept != listed) QL_CHECK(write_list(workspace, kept));
        return kept;
    });
    auto listed = co_await std::move(reading);
    // An unreadable workspace leaves the folders unwatched; the daemon goes on without them.
    if (!listed) co_return;
    for (const auto& destination : *listed) {
        // Held like a request, so that a mount or unmount of it meanwhile wins.
        const std::string key = folder_key(destination);
        co_await claim(key);
        // Looked at again under the claim, because a request served while this one waited may have
        // mounted the folder, which gave it a watcher, or unmounted it, which took its marker.
        if (!watchers_.contains(key) &&
            quenlatch_store::mount::is_synchronized_directory(workspace_->workspace.root(), destination, false)) {
            watch(key, destination);
            // Edits made while no daemon ran raised no event, so the new loop is woken by hand.
            // Its first sync covers everything, as nothing is known yet of what changed. The
            // lookup covers a watcher that did not start.
            if (const auto found = watchers_.find(key); found != watchers_.end()) found->second.poke();
        }
        release(key);
    }
}

// Goes in three rounds: all loops and feeds end, then each native mount is committed, unmounted
// and committed again, then the plain folders are committed. It claims no keys, and failures are
// passed over so that one folder cannot keep the rest from being wound up.
Task<void> MountLifecycle::stop_all() {
    std::vector<DirectoryWatcher> stopping;
    // The watchers stay in this vector after they have stopped, because the last round still needs
    // their paths.
    for (auto& [key, watcher] : watchers_) stopping.push_back(std::move(watcher));
    watchers_.clear();
    for (auto& watcher : stopping) {
        auto ending = watcher.stop();
        co_await std::move(ending);
    }
    std::vector<nfs::NativeMount> mounts;
    for (auto& [key, mount] : natives_) mounts.push_back(std::move(mount));
    // Emptied before the unmounts end any helper: the coroutine waiting for that helper then finds
    // no entry under its key and does not mount the folder again.
    natives_.clear();
    for (auto& mount : mounts) {
        auto syncing = sync_backing(workspace_, pool_, mount.backing(), Grant::local_owner(), {}, mount.mountpoint());
        (void)co_await std::move(syncing);
        auto unmounting = mount.unmount(pool_, true);
        const auto unmounted = co_await std::move(unmounting);
        // Writes still on their way through the mount landed while it went.
        if (unmounted) {
            auto settling =
                sync_backing(workspace_, pool_, mount.backing(), Grant::local_owner(), {}, mount.mountpoint());
            (void)co_await std::move(settling);
        }
    }
    // Leaves the folders that were watched in place. They get a last commit here because a
    // stopping loop commits nothing itself.
    for (auto& watcher : stopping) {
        // A native mount's watcher has the backing directory as its path, so comparing with the
        // backings finds it. With one plain folder and one native mount, the second is skipped as
        // already committed and the first is synced.
        const bool backing = std::ranges::any_of(mounts, [&](const nfs::NativeMount& mount) {
            return folder_key(mount.backing().native()) == folder_key(watcher.path().native());
        });
        if (backing) continue;
        auto syncing = sync_backing(workspace_, pool_, watcher.path(), Grant::local_owner());
        (void)co_await std::move(syncing);
    }
}

}  // namespace quenlatch_daemon::mount_lifecycle
