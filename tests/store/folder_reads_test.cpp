// A sync of a synchronized directory reads only the files whose status
// changed since a sync last read them, and still commits exactly what reading
// every file would: the folder's opens are watched through inotify.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>
#include <tuple>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"
#include "store/checkout/checkout_reads.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "support/file_text.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

using quenlatch_platform::FileDescriptor;
using quenlatch_protocol::Grant;
using quenlatch_store::sqlite::CheckoutBase;
using quenlatch_store::sqlite::FileStatus;
using quenlatch_store::sqlite::KnownFiles;
using test_support::write_file_text;

bool later(const std::timespec& a, const std::timespec& b) {
    return std::tie(a.tv_sec, a.tv_nsec) > std::tie(b.tv_sec, b.tv_nsec);
}

std::timespec changed_at(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_ctim;
}

// The names of the files opened in the watched directories, relative to the
// folder; directories and markers left out, and the unnamed files ("#" and
// the inode number) a marker is written to before it takes its place.
class OpenWatch {
public:
    OpenWatch(const fs::path& folder, std::vector<std::string> directories) {
        for (std::string& directory : directories) {
            const int watch = ::inotify_add_watch(inotify_.get(), (folder / directory).c_str(), IN_OPEN);
            EXPECT_GE(watch, 0);
            prefixes_[watch] = directory.empty() ? "" : directory + "/";
        }
    }
    std::set<std::string> opened() {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t length; (length = ::read(inotify_.get(), buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const std::string name = event->len > 0 ? std::string(event->name) : std::string();
                if (!name.empty() && (event->mask & IN_ISDIR) == 0 && !name.starts_with(".olto-drive-") &&
                    !name.starts_with(".quenlatch-") && !name.starts_with("._olto-drive-") && !name.starts_with('#'))
                    names.insert(prefixes_[event->wd] + name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    FileDescriptor inotify_{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    std::map<int, std::string> prefixes_;
};

class FolderReads : public ::testing::Test {
protected:
    void SetUp() override {
        value_of(workspace.mount_workspace(folder, "agent-7"));
        fs::create_directories(folder / "docs");
        write_file_text(folder / "a.txt", "alpha\n");
        write_file_text(folder / "b.txt", "bravo\n");
        write_file_text(folder / "docs" / "c.txt", "charlie\n");
        let_the_clock_pass(folder / "docs" / "c.txt");
        sync();
    }

    // Waits until a file written now gets a later ctime than `path` has, so
    // that what was written before reads as settled rather than racy.
    void let_the_clock_pass(const fs::path& path) {
        const std::timespec written = changed_at(path);
        const fs::path probe = temp.path() / "clock-probe";
        do {
            write_file_text(probe, "tick");
            std::this_thread::yield();
        } while (!later(changed_at(probe), written));
    }
    void sync() { value_of(workspace.sync_workspace(folder, Grant::local_owner())); }
    std::string stored(std::string_view path) {
        const auto bytes = value_of(workspace.read(path, std::nullopt)).bytes;
        return {bytes.begin(), bytes.end()};
    }
    // What a handle that has read nothing yet, and so reads every file, finds to commit.
    std::size_t left_for_a_full_read() {
        Workspace fresh = value_of(Workspace::open(temp.path() / "ws", std::nullopt));
        return value_of(fresh.collect_checkout(folder)).operations.size();
    }

    TempDir temp;
    Workspace workspace = create_workspace(temp.path() / "ws");
    fs::path folder = temp.path() / "Drive";
};

TEST_F(FolderReads, ASyncAfterAOneFileEditReadsOnlyThatFile) {
    OpenWatch watch(folder, {"", "docs"});
    write_file_text(folder / "docs" / "c.txt", "charlie, longer now\n");
    sync();
    EXPECT_EQ(watch.opened(), std::set<std::string>{"docs/c.txt"});
    EXPECT_EQ(stored("docs/c.txt"), "charlie, longer now\n");
    EXPECT_EQ(left_for_a_full_read(), 0U);
}

TEST_F(FolderReads, AChangeThatKeepsSizeAndMtimeIsStillSeen) {
    struct Case {
        const char* name;
        void (*change)(const fs::path& file);
    };
    const Case cases[] = {
        {"rewritten in place, mtime put back",
         [](const fs::path& file) {
             const auto mtime = fs::last_write_time(file);
             write_file_text(file, "ALPHA\n");
             fs::last_write_time(file, mtime);
         }},
        {"replaced by another inode with the same mtime",
         [](const fs::path& file) {
             const auto mtime = fs::last_write_time(file);
             const fs::path other = file.parent_path() / "swap.tmp";
             write_file_text(other, "aLpHa\n");
             fs::last_write_time(other, mtime);
             fs::rename(other, file);
         }},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        let_the_clock_pass(folder / "a.txt");
        sync();
        const std::string before = stored("a.txt");
        one.change(folder / "a.txt");
        sync();
        EXPECT_NE(stored("a.txt"), before);
        EXPECT_EQ(stored("a.txt"), test_support::read_file_text(folder / "a.txt"));
        EXPECT_EQ(left_for_a_full_read(), 0U);
    }
}

FileStatus status_at(std::int64_t modified, std::int64_t changed) {
    FileStatus status;
    status.device = 1;
    status.inode = 2;
    status.size = 3;
    status.mode = S_IFREG | 0644;
    status.modified = {modified, 0};
    status.changed = {changed, 0};
    return status;
}

TEST(KnownFiles, TrustsOnlyASettledStatusSeenAgainUnchangedAndForgetsWhatARoundMissed) {
    const std::timespec stamp{20, 0};
    const FileStatus settled = status_at(10, 10);
    KnownFiles known;
    known.begin_round();
    known.remember("a", settled, settled, stamp, "id-a");
    EXPECT_EQ(known.recall("a", settled), "id-a");
    EXPECT_EQ(known.recall("b", settled), std::nullopt);

    const std::pair<const char*, void (*)(FileStatus&)> differences[] = {
        {"device", [](FileStatus& s) { s.device += 1; }},   {"inode", [](FileStatus& s) { s.inode += 1; }},
        {"size", [](FileStatus& s) { s.size += 1; }},       {"mode", [](FileStatus& s) { s.mode ^= 0100; }},
        {"mtime", [](FileStatus& s) { s.modified.tv_nsec += 1; }},
        {"ctime", [](FileStatus& s) { s.changed.tv_nsec += 1; }},
    };
    for (const auto& [field, change] : differences) {
        FileStatus other = settled;
        change(other);
        EXPECT_EQ(known.recall("a", other), std::nullopt) << field;
    }

    // A round that did not see it (the file was removed) forgets it.
    known.begin_round();
    known.recall("a", settled);
    known.forget_unseen();
    EXPECT_EQ(known.recall("a", settled), "id-a");
    known.begin_round();
    known.forget_unseen();
    EXPECT_EQ(known.recall("a", settled), std::nullopt);
    known.remember("a", settled, settled, stamp, "id-a");

    // Modified or changed at the stamp's tick or later, or changed while
    // being read: not kept, and what was kept before is dropped.
    const std::pair<FileStatus, FileStatus> racy[] = {
        {status_at(20, 10), status_at(20, 10)},
        {status_at(10, 20), status_at(10, 20)},
        {status_at(10, 10), status_at(11, 11)},
    };
    for (const auto& [before, after] : racy) {
        KnownFiles fresh;
        fresh.remember("a", before, after, stamp, "id-a");
        EXPECT_EQ(fresh.recall("a", after), std::nullopt);
        known.remember("a", before, after, stamp, "id-b");
        EXPECT_EQ(known.recall("a", settled), std::nullopt);
    }
}

// The kept tree answers exactly what a full read of each revision gives:
// later revisions of this connection (writes, a recursive delete, a link, a
// mode change), one written by another connection, and an earlier one.
TEST(CheckoutBase, AnswersWhatAFullReadOfTheRevisionGives) {
    namespace op = quenlatch_protocol::op;
    TempDir temp;
    Workspace workspace = create_workspace(temp.path() / "ws");
    const auto full = [&](std::uint64_t revision) {
        return value_of(quenlatch_store::sqlite::entries_at(workspace.connection(), revision));
    };
    CheckoutBase kept;
    const auto answers = [&](std::uint64_t revision) {
        SCOPED_TRACE("revision " + std::to_string(revision));
        const auto* tree = value_of(kept.at(workspace.connection(), revision));
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(*tree, full(revision));
    };
    const std::uint64_t first = commit_at_head(
        workspace, {op::CreateDir{"d", 0755}, op::Write{"d/a", bytes_of("a"), 0644}, op::Write{"b", bytes_of("b"), 0644}});
    answers(first);
    answers(commit_at_head(workspace, {op::Write{"d/a", bytes_of("a2"), 0644}, op::Symlink{"l", "b"}}));
    answers(commit_at_head(workspace, {op::Delete{"d", true}, op::Write{"b", bytes_of("b"), 0755}}));
    const std::uint64_t skipped = commit_at_head(workspace, {op::CreateDir{"e", 0755}});
    answers(commit_at_head(workspace, {op::Write{"e/f", bytes_of("f"), 0644}}));
    EXPECT_EQ(skipped + 1, value_of(workspace.status()).head_revision);
    {
        Workspace other = value_of(Workspace::open(temp.path() / "ws", std::nullopt));
        commit_at_head(other, {op::Delete{"l", false}, op::Write{"g", bytes_of("g"), 0644}});
    }
    answers(value_of(workspace.status()).head_revision);
    answers(first);
}

}  // namespace
}  // namespace store_test
