/*
 * Moves the entries of one open directory into another by renames that never replace anything, and
 * gathers log lines about what happened. The entry point opens the backing directory and passes
 * both descriptors to a recursive step, which tries each entry under its own name, descends where
 * both sides have a directory of that name, and otherwise looks for a free name. One vector of log
 * lines is shared down the recursion, while the counts are returned and summed on the way up.
 */
#include "daemon/nfs/bare_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/file_descriptor.hpp"
#include "protocol/utf8.hpp"
#include "store/checkout/checkout.hpp"
#include "store/mount/marker.hpp"

namespace quenlatch_daemon::nfs {

namespace fs = std::filesystem;
using quenlatch_platform::FileDescriptor;

namespace {

constexpr std::string_view kKeptAs = " (saved while unmounted)";
constexpr int kMostNumbers = 100;

std::vector<std::string> names_in(int directory) {
    std::vector<std::string> names;
    // Opening "." anew gives the listing its own descriptor and read position, so closedir does
    // not close the caller's directory.
    const int listed = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return names;
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listed), ::closedir);
    // The smart pointer does not call closedir on null, so the descriptor that fdopendir did not
    // take over is closed by hand.
    if (!entries) {
        ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(entries.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

// Links are not followed, so a symbolic link to a directory counts as a plain entry and is never
// merged into.
bool is_directory(int directory, const std::string& name) {
    struct stat status {};
    return ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// "report (saved while unmounted).txt", then "... 2.txt" and on.
std::string kept_name(const std::string& name, int number) {
    const fs::path path(name);
    // Only the last extension is split off: "archive.tar.gz" with number 2 becomes "archive.tar
    // (saved while unmounted) 2.gz". A name such as ".profile" is all stem, so the suffix goes at
    // its end.
    const std::string stem = path.stem().native();
    const std::string extension = path.has_stem() ? path.extension().native() : std::string();
    return (stem.empty() ? name : stem) + std::string(kKeptAs) + (number > 1 ? " " + std::to_string(number) : "") +
           (stem.empty() ? "" : extension);
}

// How many entries it moved.
int take_up(int from, int into, const fs::path& shown, std::vector<std::string>& told) {
    int moved = 0;
    // The names are all read before the first rename, so moving entries cannot disturb the
    // listing.
    for (const std::string& name : names_in(from)) {
        if (name == quenlatch_store::mount::kMountMarker || name == quenlatch_store::sqlite::kCheckoutMarker) continue;
        const std::string where = quenlatch_protocol::utf8::lossy((shown / name).native());
        // The check for a taken name and the move are one step in the kernel: a name that exists
        // in the target gives EEXIST instead of being overwritten.
        if (::renameat2(from, name.c_str(), into, name.c_str(), RENAME_NOREPLACE) == 0) {
            ++moved;
            continue;
        }
        // Saved at once, because the directory checks below make system calls that can change
        // errno.
        int failure = errno;
        if (failure == EEXIST && is_directory(from, name) && is_directory(into, name)) {
            const FileDescriptor inner_from(::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            const FileDescriptor inner_into(::openat(into, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner_from.valid() && inner_into.valid()) {
                // A merged directory adds only its moved contents to the count. The removal after
                // it works only on an emptied directory, so one that still holds a marker or an
                // entry left behind stays.
                moved += take_up(inner_from.get(), inner_into.get(), shown / name, told);
                (void)::unlinkat(from, name.c_str(), AT_REMOVEDIR);
                continue;
            }
        }
        // Only a taken name leads to another try; any other error ends the loop. After 100 taken
        // names the failure is still EEXIST, and the entry is reported as left in place.
        for (int number = 1; failure == EEXIST && number <= kMostNumbers; ++number) {
            const std::string kept = kept_name(name, number);
            if (::renameat2(from, name.c_str(), into, kept.c_str(), RENAME_NOREPLACE) == 0) {
                told.push_back(where + " was saved while the folder was not mounted, beside a file of that name; it is kept as " +
                               quenlatch_protocol::utf8::lossy((shown / kept).native()));
                failure = 0;
                ++moved;
                break;
            }
            failure = errno;
        }
        if (failure != 0)
            told.push_back(where + " was saved while the folder was not mounted and could not be taken into the drive (" +
                           std::strerror(failure) + "); it stays beneath the mount");
    }
    return moved;
}

}  // namespace

std::vector<std::string> take_up_bare_entries(int folder, const fs::path& backing, const fs::path& shown) {
    std::vector<std::string> told;
    const FileDescriptor into(::open(backing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!into.valid()) return {"what " + quenlatch_protocol::utf8::lossy(shown.native()) +
                               " took while not mounted could not be taken into the drive: " + std::strerror(errno)};
    const int moved = take_up(folder, into.get(), shown, told);
    // The total is known only after the walk, so it is put in front of the lines for single
    // entries.
    if (moved > 0)
        told.insert(told.begin(), std::to_string(moved) + " entries saved in " +
                                      quenlatch_protocol::utf8::lossy(shown.native()) +
                                      " while it was not mounted are taken into the drive");
    return told;
}

}  // namespace quenlatch_daemon::nfs
