#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

namespace bench_support {

namespace fs = std::filesystem;

// Removes what a benchmark made, with what its peers left in it: folders
// made read-only are made writable first, and a tree something still writes
// into (git's gc, which runs on after a commit in the background, filling
// and emptying its objects) is tried again for up to a minute. Never throws:
// a teardown that cannot finish says what it left.
inline void remove_tree(const fs::path& root) {
    std::error_code error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (true) {
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            std::error_code ignored;
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        error.clear();
        fs::remove_all(root, error);
        if (!error || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (error) std::fprintf(stderr, "left %s: %s\n", root.c_str(), error.message().c_str());
}

}  // namespace bench_support
