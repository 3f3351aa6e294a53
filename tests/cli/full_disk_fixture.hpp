#pragma once

// A folder of either kind whose workspace lies on a small file system of
// its own (a tmpfs), which a test fills.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "folder_fixture.hpp"

namespace cli_test {

// The workspace on a small file system of its own, which the test fills;
// the folder commits by itself after a short quiet period.
class FolderOnFullDisk : public FolderTest {
protected:
    void SetUp() override {
        fs::create_directories(workspace());
        const std::string line =
            "mount -t tmpfs -o size=" + size_ + ",mode=0700 tmpfs '" + workspace().string() + "'";
        if (std::system(line.c_str()) != 0) GTEST_SKIP() << "needs to mount a tmpfs";
        mounted_ = true;
        FolderTest::SetUp();
    }
    ~FolderOnFullDisk() override {
        run({"shutdown"});
        if (mounted_) (void)std::system(("umount -l '" + workspace().string() + "'").c_str());
    }
    // Fills the workspace's file system up to `left` bytes. With `log_room`,
    // "daemon.log" keeps some room of its own first, as a disk's reserve
    // would keep it, so that what the daemon tells can be read at once.
    void fill_leaving(std::uintmax_t left, bool log_room = true) const {
        if (log_room) {
            const int log = ::open((workspace() / "daemon.log").c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(log, 0);
            const off_t end = ::lseek(log, 0, SEEK_END);
            EXPECT_EQ(::fallocate(log, FALLOC_FL_KEEP_SIZE, end, 1 << 20), 0) << std::strerror(errno);
            ::close(log);
        }
        const auto space = fs::space(workspace());
        ASSERT_GT(space.available, left);
        const int file = ::open(filler().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        EXPECT_EQ(::posix_fallocate(file, 0, static_cast<off_t>(space.available - left)), 0);
        ::close(file);
    }
    fs::path filler() const { return workspace() / "filler"; }
    // The overview's "error" once `holds` says yes of it, or the last one seen.
    std::string error_when(const std::function<bool(const nlohmann::json&)>& holds) const {
        nlohmann::json error;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        do {
            error = overview()["error"];
            if (holds(error)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (std::chrono::steady_clock::now() < deadline);
        return error.is_string() ? error.get<std::string>() : "";
    }

    static constexpr std::string_view kNotCommitted = " were not committed: ";

    // An edit made under a name never published (a mounted folder's files lie
    // on the workspace's file system), renamed once the disk has no room for
    // its commit: the failure overview then shows. The file is one a commit
    // carries itself: a larger one would be left out for want of room.
    std::string fail_a_commit(bool log_room = true) const {
        shell("printf before > before.txt");
        EXPECT_TRUE(settles(folder()));
        shell("head -c 204800 /dev/urandom > big.sqlite");
        fill_leaving(0, log_room);
        shell("mv big.sqlite big.bin");
        return error_when([](const nlohmann::json& shown) {
            return shown.is_string() && shown.get<std::string>().find(kNotCommitted) != std::string::npos;
        });
    }

    bool mounted_ = false;
    // The file system's size, as mount takes it.
    std::string size_ = "64m";
};

}  // namespace cli_test
