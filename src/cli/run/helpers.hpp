#pragma once

// Small functions the command arms share: path resolution, the workspace
// check, private files, and the commit records built from command arguments.

#include <cstdint>
#include <filesystem>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/grammar/values.hpp"
#include "crypto/keys/key_files.hpp"
#include "protocol/protocol_error.hpp"
#include "protocol/records/actor.hpp"
#include "protocol/records/commit_request.hpp"
#include "protocol/records/grant.hpp"

namespace olto_drive {

// The mode of a file that a command writes into the workspace.
inline constexpr std::uint32_t kFileMode = 0644;

using quenlatch_protocol::Result;

Result<std::filesystem::path> expand_home(const std::filesystem::path& path);
Result<std::filesystem::path> absolute(const std::filesystem::path& path);
// The workspace directory as one spelling, whatever way it was named ("~",
// links, ".."): what exists of it resolved as realpath does, the rest
// normalised. The socket, the lock and everything else derive from it.
Result<std::filesystem::path> resolve_workspace(const std::filesystem::path& given);
Result<void> require_workspace(const std::filesystem::path& directory);
std::optional<std::filesystem::path> dirs_config();
std::uint64_t chrono_now();
// Creates or truncates the file (default permissions) and writes all bytes.
Result<void> write_file(const std::filesystem::path& target, std::string_view bytes);

// An open file descriptor (or -1), closed when dropped.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads until `buffer` is full or the file ends, retrying interrupted reads;
// the number of bytes read, or the system's errno.
std::expected<std::size_t, int> read_fill(int fd, std::span<std::uint8_t> buffer);

quenlatch_protocol::Actor actor(const cli::CommitArgs& args);
quenlatch_protocol::Grant grant(const cli::CommitArgs& args);
void apply_commit_args(quenlatch_protocol::CommitRequest& request, const cli::CommitArgs& args);
Result<std::vector<quenlatch_protocol::Condition>> dependencies(const std::vector<std::string>& texts);

// A fresh random version-4 UUID, lower-case and hyphenated.
Result<std::string> new_operation_id();

}  // namespace olto_drive
