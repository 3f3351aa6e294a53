/*
 * Reports changes in a directory tree through inotify. The starting call sets up the descriptors
 * and watches the whole tree on the caller's thread; only then does a new thread begin to read
 * events, turn each watch descriptor back into a path, and run the callback. From that point the
 * directory map belongs to that thread and needs no lock. Destruction wakes the thread through an
 * eventfd and joins it.
 */
#include "platform/recursive_watch.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"

namespace quenlatch_platform {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

constexpr std::uint32_t kChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
// With these two flags, a path that has become a link or a plain file is refused instead of
// watched.
constexpr std::uint32_t kWatchFlags = kChangeMask | IN_DONT_FOLLOW | IN_ONLYDIR;

std::string system_text(int error) { return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")"; }

}  // namespace

// Everything the watch thread uses, kept on the heap so that its address stays fixed while the
// owning pointer moves.
struct RecursiveWatch::State {
    FileDescriptor inotify;
    FileDescriptor wake;  // an eventfd that ends the thread's wait
    std::string root;
    Descend descend;
    Callback callback;
    Options options;
    std::unordered_map<int, std::string> directories;  // watch descriptor → absolute path
    // Atomic because the count may be read from other threads while the watch thread raises it.
    std::atomic<std::uint64_t> rescans{0};
    bool unwatched = false;  // the watch thread's own
    std::thread thread;

    // Watches `directory` and every directory below it; the first failure's errno, or 0.
    int watch_tree(const std::string& directory);
    // Stops watching `directory` and every directory below it.
    void unwatch_tree(const std::string& directory);
    void run();
    void dispatch(const inotify_event& event);
};

// Walks with an explicit stack instead of recursion. A failure does not stop the walk, so the
// remaining directories are still watched.
int RecursiveWatch::State::watch_tree(const std::string& top) {
    std::vector<std::string> pending{top};
    int first_error = 0;
    while (!pending.empty()) {
        const std::string directory = std::move(pending.back());
        pending.pop_back();
        // The watch is added before the listing is read, so a directory created in between shows
        // up in the listing, as an event, or both. Watching the same directory again yields the
        // same descriptor, which makes repeated walks harmless to the map.
        const int wd = ::inotify_add_watch(inotify.get(), directory.c_str(), kWatchFlags);
        if (wd < 0) {
            // Gone or replaced meanwhile: its parent's events cover it.
            if (errno != ENOENT && errno != ENOTDIR) {
                unwatched = true;
                if (first_error == 0) first_error = errno;
            }
            continue;
        }
        directories[wd] = directory;
        DIR* listing = ::opendir(directory.c_str());
        if (listing == nullptr) continue;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || !descend(name)) continue;
            bool is_directory = entry->d_type == DT_DIR;
            const std::string path = directory + "/" + std::string(name);
            // Some file systems leave the type out of their listings. lstat does not follow links,
            // so a link to a directory is not walked.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat status {};
                is_directory = ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
            }
            if (is_directory) pending.push_back(path);
        }
        ::closedir(listing);
    }
    return first_error;
}

void RecursiveWatch::State::unwatch_tree(const std::string& top) {
    // The slash keeps siblings apart: dropping "/a/b" must not drop "/a/bc".
    const std::string below = top + "/";
    std::erase_if(directories, [&](const auto& watched) {
        // The map entry goes at once. Events still queued for that descriptor then find no path
        // and are dropped.
        if (watched.second != top && !watched.second.starts_with(below)) return false;
        ::inotify_rm_watch(inotify.get(), watched.first);
        return true;
    });
}

void RecursiveWatch::State::dispatch(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
        // The tree is walked before the callback runs, so directories that appeared during the
        // loss are already watched when the receiver looks at the tree.
        watch_tree(root);
        rescans.fetch_add(1);
        callback(WatchEvent{root, true, false, unwatched});
        return;
    }
    // The kernel has ended this watch, for instance because the directory was deleted.
    if (event.mask & IN_IGNORED) {
        directories.erase(event.wd);
        return;
    }
    const auto found = directories.find(event.wd);
    if (found == directories.end()) return;
    const std::string_view name(event.len > 0 ? event.name : "");
    const std::string_view bare = name.substr(0, name.find('\0'));
    // An event without a name concerns the watched directory itself, so its own path is reported.
    // Otherwise "/srv" and "a" give "/srv/a".
    std::string path = bare.empty() ? found->second : found->second + "/" + std::string(bare);
    const bool arrived = (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
    // A directory moved elsewhere in the tree is watched again under its new
    // name when that arrives; one moved out of it is no concern of this watch.
    if ((event.mask & IN_ISDIR) && (event.mask & IN_MOVED_FROM) && !bare.empty()) unwatch_tree(path);
    // Watched before the callback, so changes made while the receiver reads the new directory are
    // reported too. Entries found by this walk get no events of their own.
    if ((event.mask & IN_ISDIR) && arrived && descend(bare)) watch_tree(path);
    // Events carrying none of the requested change bits end here unreported.
    if (event.mask & kChangeMask) callback(WatchEvent{std::move(path), false, arrived, unwatched});
}

void RecursiveWatch::State::run() {
    if (options.first_read_delay.count() > 0) {
        // Waiting on the eventfd instead of sleeping lets destruction cut the delay short. It is
        // not read here, so the loop below still sees the signal and returns.
        pollfd stop{wake.get(), POLLIN, 0};
        ::poll(&stop, 1, static_cast<int>(options.first_read_delay.count()));
    }
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        pollfd waits[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before reading, so a stop takes precedence over events still queued.
        if (waits[1].revents != 0) return;
        const ssize_t got = ::read(inotify.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            dispatch(*event);
            // Records vary in length: a 16-byte header with a 16-byte padded name puts the next
            // one 32 bytes on.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

Result<std::unique_ptr<RecursiveWatch>> RecursiveWatch::start(const fs::path& root, Descend descend,
                                                              Callback callback, Options options) {
    auto state = std::make_unique<State>();
    state->inotify = FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!state->inotify.valid())
        return fail(ProtocolError::unavailable("filesystem watcher init failed: " + system_text(errno)));
    state->wake = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state->wake.valid())
        return fail(ProtocolError::unavailable("filesystem watcher init failed: " + system_text(errno)));
    state->root = root.native();
    state->descend = std::move(descend);
    state->callback = std::move(callback);
    state->options = options;
    // The root is tried separately because the walk ignores ENOENT and ENOTDIR, and a missing root
    // would otherwise pass as success. The walk then gets the same descriptor again.
    if (::inotify_add_watch(state->inotify.get(), state->root.c_str(), kWatchFlags) < 0)
        return fail(ProtocolError::unavailable("filesystem watcher failed on " + root.string() + ": " +
                                               system_text(errno)));
    // At the start an unwatchable directory fails the whole call; once the thread runs, it only
    // sets `unwatched` on later events.
    if (const int error = state->watch_tree(state->root); error != 0)
        return fail(ProtocolError::unavailable("filesystem watcher failed on " + root.string() + ": " +
                                               system_text(error)));
    State& running = *state;
    running.thread = std::thread([&running] { running.run(); });
    return std::unique_ptr<RecursiveWatch>(new RecursiveWatch(std::move(state)));
}

RecursiveWatch::RecursiveWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

RecursiveWatch::~RecursiveWatch() {
    // An eventfd takes exactly eight bytes. Since the thread is joined next, the object must not
    // be destroyed from inside its own callback.
    const std::uint64_t one = 1;
    (void)!::write(state_->wake.get(), &one, sizeof one);
    if (state_->thread.joinable()) state_->thread.join();
}

std::uint64_t RecursiveWatch::rescans() const { return state_->rescans.load(); }


}  // namespace quenlatch_platform
