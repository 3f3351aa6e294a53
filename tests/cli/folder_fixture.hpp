#pragma once

// A folder mounted through the real program and the daemon it starts, of
// either kind: synchronized, or mounted through FUSE (skipped without
// /dev/fuse). FolderSync's quiet period is long, so that `sync` alone
// commits; WatchedFolder commits on its own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "mount_fixture.hpp"
#include "store/mount/marker.hpp"

namespace cli_test {

namespace fs = std::filesystem;
using store_test::FlatTree;

// How a kind of folder is mounted, and what its commits and unmount answer.
struct FolderKind {
    std::string name;
    std::vector<std::string> mount;
    std::string committed_mode;
    std::string unmounted_text;
    bool native = false;
};

// Named so in the test list.
inline void PrintTo(const FolderKind& kind, std::ostream* out) { *out << kind.name; }

const FolderKind kSynchronized{"Synchronized", {"mount"}, "synchronized-directory",
                               "synchronized directory detached; plaintext was not deleted", false};
const FolderKind kFuseMount{"FuseMount", {"mount", "--native"}, "loopback-nfs-v3",
                            "native mount unmounted; edits committed at revision", true};

inline std::size_t times_in(const std::string& text, const std::string& part) {
    std::size_t times = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++times;
    return times;
}

class FolderTest : public cli_test::MountCommands, public ::testing::WithParamInterface<FolderKind> {
protected:
    void SetUp() override {
        if (kind().native && ::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "needs /dev/fuse to mount through FUSE";
        MountCommands::SetUp();
        const Finished mounted = mount();
        ASSERT_EQ(mounted.status, 0) << mounted.err;
    }
    ~FolderTest() override {
        if (!kind().native) return;
        run({"shutdown"});
        // A mount left by a failed test must not outlive it.
        if (cli_test::listed_in_mount_table(folder()))
            (void)std::system(("fusermount3 -u -z '" + folder().string() + "'").c_str());
    }
    const FolderKind& kind() const { return GetParam(); }
    Finished mount() const {
        std::vector<std::string> words = kind().mount;
        words.insert(words.end(), {"--destination", folder().string()});
        return run(std::move(words));
    }

    // The mode of the sync's answer: the folder's own when it committed, or "conflict".
    std::string sync() const {
        const Finished synced = run({"sync", "--destination", folder().string()});
        EXPECT_EQ(synced.status, 0) << synced.err;
        const auto answer = nlohmann::json::parse(synced.out, nullptr, false);
        const std::string mode = answer["data"].value("mode", "");
        return mode == kind().committed_mode ? "committed" : mode;
    }
    // A file written through the program, not the folder.
    void write_elsewhere(const std::string& path, const std::string& text) const {
        const fs::path file = root_ / "elsewhere.txt";
        std::ofstream(file) << text;
        const Finished written = run({"write", path, "--file", file.string()});
        ASSERT_EQ(written.status, 0) << written.err;
    }
    FlatTree published() const {
        auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
        return opened ? store_test::tree_view(*opened) : FlatTree{};
    }
    nlohmann::json overview() const {
        return nlohmann::json::parse(run({"overview", "--destination", folder().string()}).out, nullptr, false);
    }
    std::string logged() const {
        std::ifstream log(workspace() / "daemon.log");
        return std::string(std::istreambuf_iterator<char>(log), {});
    }
    std::string in_folder(const std::string& path) const {
        std::ifstream in(folder() / path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // What the daemon wrote into the folder shows through a FUSE mount once
    // the kernel's cached names and pages of it expire.
    std::string shown_in_folder(const std::string& path, const std::string& expected) const {
        std::string text = in_folder(path);
        for (int i = 0; i < 200 && text != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            text = in_folder(path);
        }
        return text;
    }
    std::size_t open_conflicts() const {
        const auto listed = nlohmann::json::parse(run({"conflicts"}).out, nullptr, false);
        std::size_t open = 0;
        for (const auto& conflict : listed["data"])
            if (!conflict.contains("resolved_by") || conflict["resolved_by"].is_null()) ++open;
        return open;
    }
    // Where the daemon keeps the folder's files: the folder itself, or the
    // backing directory the FUSE helper serves.
    fs::path kept_in() const {
        return kind().native ? quenlatch_store::mount::native_backing(workspace(), folder()) : folder();
    }
    // Waits for `done`, looking again every 50 ms for up to a minute.
    template <typename Done>
    static bool eventually(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
};

// The quiet period is the longest the daemon takes (a longer one would be
// ignored for the default): `sync` alone commits.
class FolderSync : public FolderTest {
protected:
    FolderSync() {
        quiet_ms_ = "60000";
        longest_ms_ = "300000";
    }

    // An edit of a.txt in the folder that collides with a write through the
    // program; answers the conflict that holds it.
    std::string held_edit() {
        shell("printf base > a.txt");
        EXPECT_EQ(sync(), "committed");
        shell("printf mine > a.txt");
        write_elsewhere("a.txt", "theirs");
        const Finished synced = run({"sync", "--destination", folder().string()});
        EXPECT_EQ(synced.status, 0) << synced.err;
        const auto held = nlohmann::json::parse(synced.out, nullptr, false);
        EXPECT_EQ(held["data"]["mode"], "conflict") << held.dump();
        const std::string message = held["data"].value("message", "");
        const std::string lead = "Local edits preserved as conflict ";
        EXPECT_TRUE(message.starts_with(lead)) << message;
        return message.substr(lead.size(), 36);
    }
};

// The daemon commits on its own after the fixture's short quiet period.
using WatchedFolder = FolderTest;

}  // namespace cli_test
