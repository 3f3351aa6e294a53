#pragma once

// The kernel's inode numbers for the server's file handles. A number is
// handed out the first time a handle reaches the kernel and counts every
// further time (lookup, create, a listing with attributes); the kernel's
// forget takes the counts back, and at zero the number is dropped. Numbers
// are never reused, so a stale one never names another file. The root is
// number 1 and is never dropped.
//
// Beside each number the table keeps what the helper saw of it lately, to
// be trusted for as long as the kernel trusts what it is told (`trusted_for`,
// the cache time): the attributes of the last reply about it, and for a
// directory made through the helper, the names made in it since.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <nfsc/libnfs.h>
#include <nfsc/libnfs-raw.h>
#include <nfsc/libnfs-raw-nfs.h>

namespace quenlatch_daemon::nfs::mount_helper {

using InodeNumber = std::uint64_t;
using Clock = std::chrono::steady_clock;

// Attributes seen lately, and for how many more seconds they may be kept.
struct FreshAttributes {
    fattr3 attributes;
    double seconds_left;
};

class InodeTable {
public:
    InodeTable(std::string root_handle, Clock::duration trusted_for);

    // The number of `handle`, counting one more lookup.
    InodeNumber remember(std::string_view handle);
    // The handle of a number the kernel still holds; none once forgotten.
    std::optional<std::string> handle(InodeNumber number) const;
    void forget(InodeNumber number, std::uint64_t lookups);

    std::size_t size() const;

    // A call about `number` starts and ends. Replies of calls that overlap
    // may come in either order, so no attributes are kept while they do.
    void begin_call(InodeNumber number);
    void end_call(InodeNumber number);
    void note_attributes(InodeNumber number, const fattr3& attributes, Clock::time_point now);
    void drop_attributes(InodeNumber number);
    std::optional<FreshAttributes> fresh_attributes(InodeNumber number, Clock::time_point now) const;

    // `dir` was just made through the helper: empty but for the names
    // noted in it since, until the trust runs out or the names are dropped.
    void note_made_directory(InodeNumber dir, Clock::time_point now);
    void note_name(InodeNumber dir, std::string_view name, Clock::time_point now);
    void drop_names(InodeNumber dir);
    // The seconds for which `name` may be answered missing in `dir`
    // without asking the server; none when it must be asked.
    std::optional<double> known_missing(InodeNumber dir, std::string_view name, Clock::time_point now) const;

private:
    struct Node {
        std::string handle;
        std::uint64_t lookups = 0;
        unsigned calls = 0;
        bool overlapped = false;
        std::optional<fattr3> attributes{};
        Clock::time_point attributes_seen{};
        std::optional<Clock::time_point> made{};
        std::unordered_set<std::string> names_made{};
    };
    double seconds_left(Clock::time_point seen, Clock::time_point now) const;

    mutable std::mutex lock_;
    std::unordered_map<InodeNumber, Node> nodes_;
    std::unordered_map<std::string, InodeNumber> numbers_;
    InodeNumber next_;
    Clock::duration trusted_for_;
};

}  // namespace quenlatch_daemon::nfs::mount_helper
