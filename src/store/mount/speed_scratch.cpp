#include "store/mount/speed_scratch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/file_lock.hpp"

namespace quenlatch_store::mount {

namespace fs = std::filesystem;
using quenlatch_platform::FileDescriptor;
using quenlatch_protocol::fail;
using quenlatch_protocol::Result;

namespace {

constexpr std::string_view kLockName = "run.lock";

// Whether `fd` is the file named `path` now, not one removed meanwhile.
bool still_named(int fd, const fs::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Everything in the scratch folder but its lock file.
void clear_leftovers(const fs::path& scratch) {
    std::error_code error;
    std::vector<fs::path> found;
    for (auto it = fs::directory_iterator(scratch, error); !error && it != fs::directory_iterator();
         it.increment(error))
        if (it->path().filename() != kLockName) found.push_back(it->path());
    for (const auto& path : found) fs::remove_all(path, error);
}

// With the lock held. Its file goes last: a run waiting for the lock then
// finds it unnamed and makes the folder anew.
void remove_scratch(const fs::path& scratch) {
    clear_leftovers(scratch);
    ::unlink((scratch / kLockName).c_str());
    ::rmdir(scratch.c_str());
}

}  // namespace

Result<SpeedScratch> SpeedScratch::claim(const fs::path& folder) {
    const fs::path scratch = folder / kSpeedScratchFolder;
    const fs::path lock = scratch / kLockName;
    for (;;) {
        if (::mkdir(scratch.c_str(), 0777) != 0 && errno != EEXIST) return fail(quenlatch_platform::errno_error(errno));
        struct stat status {};
        if (::lstat(scratch.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
            std::error_code error;
            fs::remove_all(scratch, error);
            if (error) return fail(quenlatch_platform::errno_error(error.value()));
            continue;
        }
        auto held = quenlatch_platform::lock_file(lock);
        // Removed meanwhile, by a run that ended or by whoever found it stale.
        if (!held && ::lstat(scratch.c_str(), &status) != 0) continue;
        if (!held) return fail(std::move(held).error());
        if (!still_named(held->get(), lock)) continue;
        clear_leftovers(scratch);
        return SpeedScratch(scratch, std::move(*held));
    }
}

SpeedScratch::~SpeedScratch() {
    if (lock_.valid()) remove_scratch(path_);
}

bool speed_test_running(const fs::path& folder, const fs::path& edited_as) {
    struct stat status {};
    if (::stat((folder / kSpeedScratchFolder).c_str(), &status) != 0) return false;
    // This process's own looks must not take each other for a run.
    static std::mutex looking;
    const std::lock_guard guard(looking);
    const fs::path scratch = edited_as / kSpeedScratchFolder;
    const fs::path lock = scratch / kLockName;
    // No lock file: no run holds the folder, whether one is about to or none ever will.
    auto held = quenlatch_platform::try_lock_file(lock);
    if (!held) return false;
    if (!*held) return true;
    if (still_named((*held)->get(), lock)) remove_scratch(scratch);
    return false;
}

}  // namespace quenlatch_store::mount
