#pragma once

// The speed test's scratch folder inside a measured folder. A run owns it by
// an flock on the lock file inside, which ends with the run's process
// however it ends: the folder's commits pause only while a live run holds
// it, and one whose run is gone (killed) is removed by whoever finds it.

#include <filesystem>
#include <string_view>

#include "platform/file_descriptor.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_store::mount {

inline constexpr std::string_view kSpeedScratchFolder = ".olto-drive-speed-test";

class SpeedScratch {
public:
    // The scratch folder of `folder`, made and locked; waits while another
    // run holds it, and clears what a run that is gone left there.
    static quenlatch_protocol::Result<SpeedScratch> claim(const std::filesystem::path& folder);

    SpeedScratch(SpeedScratch&&) = default;
    SpeedScratch& operator=(SpeedScratch&&) = delete;
    // Removes the folder with everything in it; the lock goes last.
    ~SpeedScratch();

    const std::filesystem::path& path() const { return path_; }

private:
    SpeedScratch(std::filesystem::path path, quenlatch_platform::FileDescriptor lock)
        : path_(std::move(path)), lock_(std::move(lock)) {}

    std::filesystem::path path_;
    quenlatch_platform::FileDescriptor lock_;
};

// Whether a live run holds the scratch folder of `folder`; one left by a run
// that is gone is removed on the way. A FUSE mount keeps the locks taken in
// it to itself: `edited_as` is where the folder is edited, `folder` where
// its files are kept (the same for a synchronized folder).
bool speed_test_running(const std::filesystem::path& folder, const std::filesystem::path& edited_as);

}  // namespace quenlatch_store::mount
