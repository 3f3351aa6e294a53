// PassthroughFs on its own: the descriptor cache's rules and the listing
// cache's freshness after changes made behind the server's back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "nfs-passthrough/fd_cache.hpp"
#include "nfs-passthrough/passthrough_fs.hpp"
#include "nfs_fixture.hpp"

namespace nfs_test {
namespace {

using quenlatch_nfs::passthrough::FdCache;
using quenlatch_nfs::passthrough::PassthroughFs;
using quenlatch_nfs::passthrough::SharedDescriptor;

SharedDescriptor open_null() { return std::make_shared<quenlatch_nfs::Descriptor>(::open("/dev/null", O_RDWR)); }

TEST(FdCacheTest, KeepsSixtyFourDescriptorsAndClosesTheOneCachedEarliest) {
    FdCache cache;
    std::vector<std::weak_ptr<quenlatch_nfs::Descriptor>> opened;
    for (std::uint64_t id = 1; id <= 64; ++id) {
        auto descriptor = open_null();
        opened.push_back(descriptor);
        cache.cache_fd(id, std::move(descriptor));
    }
    // Replacing the first id's descriptor does not move it back in the order.
    auto replacement = open_null();
    std::weak_ptr<quenlatch_nfs::Descriptor> replaced = replacement;
    cache.cache_fd(1, std::move(replacement));
    EXPECT_TRUE(opened[0].expired());
    // A dirty descriptor stays open after it leaves the cache.
    cache.mark_dirty(2, cache.cached_fd(2));
    cache.cache_fd(65, open_null());
    EXPECT_FALSE(cache.cached_fd(1));
    EXPECT_TRUE(replaced.expired());
    EXPECT_TRUE(cache.cached_fd(3));
    cache.cache_fd(66, open_null());
    EXPECT_FALSE(cache.cached_fd(2));
    EXPECT_FALSE(opened[1].expired());
    EXPECT_EQ(cache.dirty_count(), 1U);
    // Evicting drops the dirty entry without forcing it.
    cache.evict_fd(2);
    EXPECT_EQ(cache.dirty_count(), 0U);
    EXPECT_TRUE(opened[1].expired());
    cache.evict_fd(12345);
    EXPECT_TRUE(cache.cached_fd(66));
}

class PassthroughTest : public NfsServerTest {};

std::set<std::string> names(PassthroughFs& fs, std::uint64_t dir) {
    std::set<std::string> seen;
    std::uint64_t cookie = 0;
    for (;;) {
        auto page = fs.readdir(dir, cookie, 7);
        EXPECT_TRUE(page);
        if (!page) return seen;
        for (const auto& entry : page->entries) {
            seen.insert(entry.name);
            cookie = entry.cookie;
        }
        if (page->end) return seen;
    }
}

TEST_F(PassthroughTest, KeptListingsNeverHideChangesMadeBehindTheServersBack) {
    std::set<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        expected.insert("f" + std::to_string(i));
        std::ofstream(backing_ / ("f" + std::to_string(i)));
    }
    auto created = PassthroughFs::create(backing_.string());
    ASSERT_TRUE(created);
    PassthroughFs& served = **created;
    const std::uint64_t root = served.root_dir();
    // Old enough to be kept, then changed by another program, at once and later.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(names(served, root), expected);
    for (const char* added : {"added-at-once", "added-later"}) {
        std::ofstream(backing_ / added);
        expected.insert(added);
        EXPECT_EQ(names(served, root), expected) << added;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(names(served, root), expected) << added;
    }
    fs::remove(backing_ / "f3");
    expected.erase("f3");
    EXPECT_EQ(names(served, root), expected);

    // Cookies come from names alone: a page resumes after a name that is gone.
    auto first = served.readdir(root, 0, 1);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->entries.size(), 1U);
    fs::remove(backing_ / first->entries[0].name);
    auto rest = served.readdir(root, first->entries[0].cookie, 1000);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->entries.size(), expected.size() - 1);
    EXPECT_TRUE(rest->end);
}

}  // namespace
}  // namespace nfs_test
