#pragma once

// What each file of a plaintext copy held when a collection last read it, so
// that the next collection reads only the files whose status changed since.
// A remembered identity is trusted only while the file's device, inode,
// size, mode, mtime and ctime are all as they were when it was read, and a
// file is remembered only when it was last modified before the collection's
// stamp (a timestamp of the copy's own file system taken before the walk):
// a change made after the read then always shows in the status, even where
// the file system's clock is coarser than the edits (the racy-clean case).

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "store/checkout/checkout_base.hpp"

namespace quenlatch_store::sqlite {

struct FileStatus {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    mode_t mode = 0;
    std::timespec modified{};
    std::timespec changed{};

    static FileStatus of(const struct stat& status);
    bool operator==(const FileStatus& other) const;
};

// Whether a read between these two statuses saw what the file held since
// before `stamp`: nothing changed it during the read or at or after `stamp`.
bool unchanged_since(const FileStatus& before, const FileStatus& after, const std::timespec& stamp);

// The files of one copy as the collections saw them. Each collection is a
// round: what it recalls or remembers is marked as seen in it, and what a
// completed round did not see (a file removed since) is then forgotten.
class KnownFiles {
public:
    void begin_round() { ++round_; }
    // The content identity the file had when it last had this status.
    std::optional<std::string_view> recall(const std::string& path, const FileStatus& status);
    // Keeps the status a read found, and what it read when the file did not
    // change while it was read (`before` and `after` are its status around
    // the read) and was last modified before `stamp`.
    void remember(const std::string& path, const FileStatus& before, const FileStatus& after,
                  const std::timespec& stamp, std::string content_id);
    void forget_unseen();
    void forget(const std::string& path) { files_.erase(path); }
    // The other paths last seen as this same file (one inode of one device):
    // its other hard links in the copy.
    std::vector<std::string> other_names(std::string_view path, dev_t device, ino_t inode) const;

private:
    struct Known {
        FileStatus status;
        std::optional<std::string> content_id;
        unsigned long round = 0;
    };
    std::unordered_map<std::string, Known> files_;
    unsigned long round_ = 0;
};

// What the collections of one copy keep between them.
struct CopyReads {
    KnownFiles files;
    CheckoutBase base;
};

// What is kept of each copy a workspace collects from, by its directory.
using CheckoutReads = std::map<std::filesystem::path, CopyReads>;

}  // namespace quenlatch_store::sqlite
