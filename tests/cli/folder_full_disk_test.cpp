// A folder whose workspace lies on a small disk, of either kind: a file the
// workspace has no room for is left out with the sizes in the reason while
// the rest commits, what the attempt wrote is given back, it commits once
// there is room, and gc, doctor and unmount still work on a full disk.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "full_disk_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::FolderOnFullDisk;
using cli_test::Finished;

constexpr std::uintmax_t kMiB = std::uintmax_t{1} << 20;

class FolderOutOfRoom : public FolderOnFullDisk {
protected:
    FolderOutOfRoom() { size_ = "96m"; }

    // A random file of `mib` MiB, arriving in the folder whole (a name
    // ending in ".sqlite" is never committed) beside `also` when given.
    void arrive(const std::string& name, std::uintmax_t mib, const std::string& also = "true") const {
        shell("head -c " + std::to_string(mib) + "M /dev/urandom > arriving.sqlite && " + also +
              " && mv arriving.sqlite " + name);
    }
    // Larger than the free space, or, where the folder's files lie on the
    // workspace's disk too, than what is left beside it.
    std::uintmax_t too_large() const { return kind().native ? 40 : 120; }
    static std::string no_room(std::uintmax_t mib) {
        return "there is no room for it in the workspace (" + std::to_string(mib) + " MiB, ";
    }
    std::string error_naming(const std::string& part) const {
        return error_when([&](const nlohmann::json& shown) {
            return shown.is_string() && shown.get<std::string>().find(part) != std::string::npos;
        });
    }
    std::uintmax_t available() const { return fs::space(workspace()).available; }
    std::uintmax_t database_bytes() const {
        std::error_code none;
        const auto log = fs::file_size(workspace() / "workspace.sqlite-wal", none);
        return fs::file_size(workspace() / "workspace.sqlite") + (none ? 0 : log);
    }
};

TEST_P(FolderOutOfRoom, AFileLargerThanTheRoomIsLeftOutAndGivesItsRoomBack) {
    shell("printf before > before.txt");
    ASSERT_TRUE(settles(folder()));
    const std::uintmax_t free_before = available();
    const std::uintmax_t database_before = database_bytes();
    const std::uintmax_t size = too_large();

    arrive("big.bin", size, "printf other > other.txt");
    const std::string error = error_naming(no_room(size));
    EXPECT_NE(error.find("entry big.bin is left out of the folder's commits: " + no_room(size)), std::string::npos)
        << error;
    EXPECT_TRUE(eventually([&] { return published().contains("other.txt"); }));
    EXPECT_FALSE(published().contains("big.bin"));
    RecordProperty("free_before", std::to_string(free_before));
    RecordProperty("free_after", std::to_string(available()));
    // Nothing of the attempt stays: neither in the database nor in its log.
    EXPECT_LE(database_bytes(), database_before + 2 * kMiB);
    EXPECT_GE(available() + 2 * kMiB + (kind().native ? size * kMiB : 0), free_before);

    shell("rm big.bin && printf after > after.txt");
    EXPECT_TRUE(eventually([&] { return published().contains("after.txt"); }));
    EXPECT_TRUE(error_when([](const nlohmann::json& shown) { return shown.is_null(); }).empty());
    EXPECT_EQ(published()["other.txt"], "file:420:other");
}

TEST_P(FolderOutOfRoom, AFileLeftOutForWantOfRoomCommitsOnceThereIsRoom) {
    shell("printf before > before.txt");
    ASSERT_TRUE(settles(folder()));
    fill_leaving(40 * kMiB);

    arrive("big.bin", 20);
    const std::string error = error_naming(no_room(20));
    EXPECT_NE(error.find(no_room(20)), std::string::npos) << error;
    EXPECT_FALSE(published().contains("big.bin"));

    // Making room changes nothing in the folder: the daemon looks again by itself.
    fs::remove(filler());
    EXPECT_TRUE(eventually([&] { return published().contains("big.bin"); }));
    EXPECT_TRUE(error_when([](const nlohmann::json& shown) { return shown.is_null(); }).empty());
}

TEST_P(FolderOutOfRoom, GcDoctorAndUnmountWorkOnAFullDisk) {
    shell("printf before > before.txt");
    ASSERT_TRUE(settles(folder()));
    arrive("big.bin", too_large());
    (void)error_naming(no_room(too_large()));
    shell("rm big.bin");
    EXPECT_TRUE(error_when([](const nlohmann::json& shown) { return shown.is_null(); }).empty());
    fill_leaving(0);

    const Finished collected = run({"gc"});
    EXPECT_EQ(collected.status, 0) << collected.err;
    const auto doctor = nlohmann::json::parse(run({"doctor"}).out, nullptr, false);
    EXPECT_EQ(doctor["report"]["ok"], false) << doctor.dump();
    EXPECT_NE(doctor["report"]["warnings"].dump().find("disk_full: "), std::string::npos) << doctor.dump();

    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    EXPECT_EQ(unmounted.status, 0) << unmounted.err;
    // A mount's files stay in its backing folder when the folder lies on another file system.
    std::ifstream kept(kept_in() / "before.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "before");
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderOutOfRoom, ::testing::Values(cli_test::kSynchronized, cli_test::kFuseMount),
                         [](const ::testing::TestParamInfo<cli_test::FolderKind>& info) { return info.param.name; });

}  // namespace
