#include "daemon/workspace_place.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "daemon/errors.hpp"
#include "platform/file_descriptor.hpp"

namespace quenlatch_daemon {

namespace fs = std::filesystem;

namespace {

// Where the directory held open by `held` is now; none once it was removed.
std::optional<fs::path> place_of(int held) {
    std::error_code error;
    const fs::path now_at = fs::read_symlink("/proc/self/fd/" + std::to_string(held), error);
    if (error || now_at.native().ends_with(" (deleted)")) return std::nullopt;
    return now_at;
}

// The directory's own watch tells of its moves. Its removal is told there
// only once nothing holds it open, and the daemon holds files in it: the
// parent's watch tells of that, when the name gone is the directory's.
Task<void> follow_moves(asio::posix::stream_descriptor events, int own, quenlatch_platform::FileDescriptor held,
                        fs::path started_at, WorkspaceMoved moved) {
    const std::string name = started_at.filename().native();
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        auto [error] = co_await events.async_wait(asio::posix::stream_descriptor::wait_read, use_nothrow);
        if (error) co_return;
        const ssize_t got = ::read(events.native_handle(), buffer.data(), buffer.size());
        if (got <= 0) continue;
        bool moved_self = false;
        bool maybe_removed = false;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            if (event->wd == own) {
                moved_self = moved_self || (event->mask & IN_MOVE_SELF) != 0;
                maybe_removed = maybe_removed || (event->mask & (IN_DELETE_SELF | IN_IGNORED)) != 0;
            } else if (event->len != 0 && event->name == name) {
                maybe_removed = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        if (!moved_self && !maybe_removed) continue;
        WorkspacePlace place{place_of(held.get())};
        // A name alike left the old parent after the directory had moved away.
        if (place.now_at && !moved_self) continue;
        place.back = place.now_at == started_at;
        moved(place);
        if (!place.now_at) co_return;
    }
}

}  // namespace

Result<void> watch_workspace_place(asio::any_io_executor executor, const fs::path& workspace, WorkspaceMoved moved) {
    quenlatch_platform::FileDescriptor held(::open(workspace.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!held.valid()) return fail(ipc::errno_error(errno));
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (events < 0) return fail(ipc::errno_error(errno));
    asio::posix::stream_descriptor watched(executor, events);
    const int own = ::inotify_add_watch(events, workspace.c_str(), IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR);
    if (own < 0) return fail(ipc::errno_error(errno));
    // As the kernel names it, to be compared with where it is after a move.
    auto started_at = place_of(held.get());
    if (!started_at) return fail(ipc::errno_error(ENOENT));
    if (::inotify_add_watch(events, started_at->parent_path().c_str(), IN_DELETE | IN_ONLYDIR) < 0)
        return fail(ipc::errno_error(errno));
    asio::co_spawn(executor,
                   follow_moves(std::move(watched), own, std::move(held), std::move(*started_at), std::move(moved)),
                   asio::detached);
    return {};
}

std::string workspace_left_text(const fs::path& was_at, const std::optional<fs::path>& now_at) {
    const std::string start = "the workspace was moved or removed from " + was_at.string() +
                              " while its drive was running; ";
    if (!now_at)
        return start + "it is gone, and its folders are served by a daemon no command reaches: end it (process " +
               std::to_string(::getpid()) + ")";
    return start + "its folders are still served, but their edits are committed only from where it went: run "
                   "`olto-drive shutdown --workspace " +
           now_at->string() + "` and mount them again from there, or move it back";
}

}  // namespace quenlatch_daemon
