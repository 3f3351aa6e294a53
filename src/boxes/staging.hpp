#pragma once

// A new box's folder, built under a hidden name beside the boxes and moved to
// its slug only once everything in it is complete; dropped before that, it
// removes everything it holds.

#include <filesystem>

#include "protocol/protocol_error.hpp"

namespace quenlatch_store::boxes {

class StagingFolder {
public:
    // A fresh owner-only folder under `boxes_root` (made owner-only too).
    static quenlatch_protocol::Result<StagingFolder> make(const std::filesystem::path& boxes_root);
    ~StagingFolder();
    StagingFolder(StagingFolder&& other) noexcept;
    StagingFolder& operator=(StagingFolder&&) = delete;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Renames the folder to `final_path`, which must not exist.
    quenlatch_protocol::Result<void> publish(const std::filesystem::path& final_path);

private:
    explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;  // empty once published or moved away
};

}  // namespace quenlatch_store::boxes
