#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace bench_support {

namespace fs = std::filesystem;

// Removes what a benchmark made, with what its peers left in it: folders
// made read-only are made writable first, and a tree something still writes
// into (git's gc, which runs on after a commit in the background, filling
// and emptying its objects) is tried again for up to five minutes. Never
// throws: a teardown that cannot finish says what it left.
inline void remove_tree(const fs::path& root) {
    const auto start = std::chrono::steady_clock::now();
    std::string failure;
    do {
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ignored), end;
             !ignored && it != end; it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        try {
            fs::remove_all(root);
            return;
        } catch (const fs::filesystem_error& error) {
            failure = error.what();  // names the path it stopped at
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() - start < std::chrono::minutes(5));
    std::fprintf(stderr, "left %s after 5 minutes: %s\n", root.c_str(), failure.c_str());
}

}  // namespace bench_support
