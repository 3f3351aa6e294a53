#pragma once

// File handling shared by the key providers.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "protocol/protocol_error.hpp"

namespace quenlatch_crypto::keys {

using quenlatch_protocol::Result;

// Workspace ids name files in the key directory: one plain name, nothing that walks out of it.
Result<void> check_workspace_id(std::string_view workspace_id);

// Opens without following a final symbolic link and checks the open file:
// NotFound "workspace key file" when nothing is there, Permission when it is
// not a regular file or grants anything to group or others.
Result<std::string> read_key_file(const std::filesystem::path& path);

// The whole file; `missing` is the NotFound message when nothing is there.
Result<std::string> read_file(const std::filesystem::path& path, std::string_view missing);

// Takes a file's bytes in order.
using ByteSink = std::function<Result<void>(std::string_view)>;
// Hands a file's bytes, piece by piece, to the sink it is given.
using ByteSource = std::function<Result<void>(const ByteSink&)>;

// Creates `path` exclusively (never through a symbolic link) with `mode`
// (0600 unless given), writes `data` (or what `source` hands over), flushes it
// to stable storage; on failure nothing is left.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view data, mode_t mode = 0600);
Result<void> write_new_file(const std::filesystem::path& path, const ByteSource& source, mode_t mode = 0600);

// `target` with ".tmp-" and a random suffix appended.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// A file written in full (mode 0600 unless given) and moved onto its target
// only by `commit`. Where the file system allows, it is written without a
// name and gets the temporary's name only as it is committed, so a process
// killed before then leaves nothing behind; elsewhere it is written under
// the temporary's name. Dropped uncommitted, it leaves the target as it was.
class StagedFile {
public:
    // The temporary must not exist yet.
    static Result<StagedFile> write(std::filesystem::path target, std::filesystem::path temporary,
                                    std::string_view data, mode_t mode = 0600);
    static Result<StagedFile> write(std::filesystem::path target, std::filesystem::path temporary,
                                    const ByteSource& source, mode_t mode = 0600);
    ~StagedFile();
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Renames the temporary over the target, replacing it, and makes that durable.
    Result<void> commit();
    // Links the temporary to the target only when nothing is there yet, so a
    // second writer fails instead of replacing the first one's file.
    Result<void> commit_new();

private:
    StagedFile(std::filesystem::path target, std::filesystem::path temporary, int unnamed)
        : target_(std::move(target)), temporary_(std::move(temporary)), unnamed_(unnamed) {}
    // Gives the unnamed file the name `name`.
    Result<void> link_unnamed(const std::filesystem::path& name);
    std::filesystem::path target_;
    std::filesystem::path temporary_;  // empty once committed or moved away
    int unnamed_ = -1;                 // the open file while it has no name
};

// What `replace_file` appends to the name of the sibling it renames over its target.
inline constexpr std::string_view kReplacementSuffix = ".tmp";

// Writes `data` into a fresh temporary sibling (mode 0600 unless given),
// flushes it, then renames it over `path`: a reader, or a process killed
// meanwhile, finds the old file or the new one whole. A link at `path` is
// replaced, never written through.
Result<void> replace_file(const std::filesystem::path& path, std::string_view data, mode_t mode = 0600);
// The same through the sibling `temporary` instead.
Result<void> replace_file_through(const std::filesystem::path& path, const std::filesystem::path& temporary,
                                  std::string_view data, mode_t mode = 0600);

// The private atomic write of the files beside a workspace (hosted settings,
// box manifests, recovery envelopes): missing folders are made, the bytes go
// to a fresh 0600 sibling named "<stem>.tmp-<uuid>", are flushed, and replace
// the target by a rename, so a reader sees the old file or the new one, whole.
Result<void> write_private_file(const std::filesystem::path& target, std::string_view bytes);
// The same, written and flushed but not yet in place: `commit` renames it.
Result<StagedFile> stage_private_file(const std::filesystem::path& target, std::string_view bytes);

// An owner's secret file: its folder made 0700, never written through a link
// at its own name, replaced whole with mode 0600.
Result<void> write_owner_file(const std::filesystem::path& path, std::string_view data);

}  // namespace quenlatch_crypto::keys
