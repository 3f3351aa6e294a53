#pragma once

// The file-system events of a whole directory tree, from inotify, on a
// thread of its own: every directory of the tree is watched (new ones as
// they appear), and when the kernel's event queue overflows the tree is
// walked again and one overflow event stands for everything that was lost.
// Only changes are reported: creation, content, metadata, names, removal.
// A directory moved away is no longer watched; one moved in is watched whole.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/protocol_error.hpp"

namespace quenlatch_platform {

struct WatchEvent {
    std::string path;  // absolute: the watched root joined with the changed entry
    bool overflow = false;
    // The entry was created or moved in: what a directory holds then was
    // named by no event.
    bool arrived = false;
    // A directory of the tree could not be watched (the kernel's limit was
    // reached): its edits are never reported. Set on every event from then on.
    bool unwatched = false;
};

class RecursiveWatch {
public:
    // Runs on the watch's thread, once per event, in order.
    using Callback = std::function<void(const WatchEvent&)>;
    // Whether a directory of this name is watched (and walked) at all.
    using Descend = std::function<bool(std::string_view name)>;

    struct Options {
        // Before its first read the thread waits this long: lets tests fill
        // the kernel's queue to its end.
        std::chrono::milliseconds first_read_delay{0};
    };

    // Fails with Unavailable "filesystem watcher init failed: {}" or
    // "filesystem watcher failed on {}: {}".
    static quenlatch_protocol::Result<std::unique_ptr<RecursiveWatch>> start(const std::filesystem::path& root,
                                                                            Descend descend, Callback callback,
                                                                            Options options);
    // Ends the thread; no callback runs after it returns.
    ~RecursiveWatch();
    RecursiveWatch(const RecursiveWatch&) = delete;
    RecursiveWatch& operator=(const RecursiveWatch&) = delete;

    // How many times an overflow made the tree be walked again.
    std::uint64_t rescans() const;

    struct State;

private:
    explicit RecursiveWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quenlatch_platform
