#pragma once

// Writing into a plaintext directory that people and programs edit at the
// same time: every location is reached from the directory's root one
// component at a time without following a link, new content goes into an
// exclusively created temporary name first, and a file is only replaced or
// removed while it still holds the bytes that were checked.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform/file_descriptor.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_store::mount {

using quenlatch_platform::FileDescriptor;
using quenlatch_protocol::Result;

// Judges the bytes a file holds now.
using ContentCheck = std::function<bool(std::string_view bytes)>;

class PlaintextDirectory {
public:
    static Result<PlaintextDirectory> open(const std::filesystem::path& root);

    // The directory that holds the canonical workspace `path`, reached without
    // following links; none when a component on the way is a link or not a
    // directory, or is missing and `create` is false. With `create`, missing
    // directories are made (0777 before the umask).
    Result<std::optional<FileDescriptor>> parent_of(std::string_view path, bool create) const;

private:
    explicit PlaintextDirectory(FileDescriptor root) : root_(std::move(root)) {}
    FileDescriptor root_;
};

// The last component of a canonical path.
std::string_view leaf_name(std::string_view path);

// The entry's status without following a link; none when nothing is there.
Result<std::optional<struct stat>> status_at(int directory, std::string_view name);

// What is at `name`, without following a link: its status, and the bytes of
// a regular file or the text of a link; none when nothing is there.
struct FoundEntry {
    struct stat status {};
    std::string content;
};
Result<std::optional<FoundEntry>> read_entry_at(int directory, std::string_view name);

// Makes the directory unless something is there already.
Result<void> make_directory_at(int directory, std::string_view name);

// Puts a new file with these bytes and exactly this mode at `name` unless
// something is there by then; whether it did.
Result<bool> create_file_at(int directory, std::string_view name, std::string_view bytes, std::uint32_t mode);
// The same with the bytes written by `fill` into the open file; a failed fill
// leaves nothing behind.
using FillFile = std::function<Result<void>(int file)>;
Result<bool> create_file_at(int directory, std::string_view name, const FillFile& fill, std::uint32_t mode);

// Replaces the regular file at `name` with `bytes` (keeping its mode) when
// `check` accepts what it holds and nobody changes it meanwhile; a file
// edited before the swap completes stays as edited. Whether it replaced it.
Result<bool> replace_file_at(int directory, std::string_view name, const ContentCheck& check, std::string_view bytes);

// Removes the regular file at `name` when `check` accepts what it holds and
// nobody changes it meanwhile. Whether it is gone.
Result<bool> remove_file_at(int directory, std::string_view name, const ContentCheck& check);

// Removes the directory when it is empty.
Result<void> remove_empty_directory_at(int directory, std::string_view name);

Result<void> create_symlink_at(int directory, std::string_view name, std::string_view target);
// Removes the link at `name` when its text equals `target`.
Result<void> remove_symlink_at(int directory, std::string_view name, std::string_view target);

// Replaces the marker of a plaintext copy at `path` with `bytes` whole: a
// write cut short (the process killed, the disk full) leaves the marker as
// it was, never a part of the new one. Never written through a link. The
// new marker has the process's default permissions; every step of the write
// happens under names a watcher of the folder ignores.
Result<void> replace_marker(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quenlatch_store::mount
