/*
 * Reads key files under strict checks and writes files so that their target name shows either the
 * old content or the new one, whole. Writers go through a staged file: the bytes are written and
 * flushed first, without a name where the system allows it, and a commit then renames or links
 * them into place and syncs the folder. The replace and private-file helpers differ mainly in how
 * they name the temporary and prepare the folder. Failures travel as results, mostly built from
 * errno right after the failing call.
 */
#include "key_files.hpp"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include "crypto/keys/key_provider.hpp"
#include "crypto/secure.hpp"
#include "platform/file_descriptor.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_crypto::keys {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// Reads errno at the moment of the call, so no other system call may come between the failure and
// this.
ProtocolError errno_error() { return quenlatch_platform::errno_error(errno); }

using quenlatch_platform::FileDescriptor;
using quenlatch_platform::read_all;
using quenlatch_platform::write_all;

// Makes a rename durable.
void sync_directory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the file already has its final name by now, so a failure here is not reported
    // as a failed commit.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// The length 2 is spelled out so that the NUL counts as a forbidden character; it would otherwise
// cut the path short at the system call. "a/b" and ".." are refused, "a.b" passes.
Result<void> check_workspace_id(std::string_view workspace_id) {
    if (workspace_id.empty() || workspace_id == "." || workspace_id == ".." ||
        workspace_id.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return fail(ProtocolError::invalid("workspace id must be a plain file name"));
    return {};
}

Result<std::string> read_key_file(const std::filesystem::path& path) {
    const auto refused = [] { return fail(ProtocolError::permission("key file must be a regular 0600 non-symlink")); };
    // O_NONBLOCK: a FIFO planted at the path must not hang the open.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT) return fail(ProtocolError::not_found("workspace key file"));
        // O_NOFOLLOW reports a symbolic link at the final name this way.
        if (errno == ELOOP) return refused();
        return fail(errno_error());
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // name is changed meanwhile.
    if (::fstat(fd.get(), &info) != 0) return fail(errno_error());
    // The mask covers all group and other bits: 0640 leaves 040 and is refused, while 0600 and
    // 0400 leave 0 and pass.
    if (!S_ISREG(info.st_mode) || (info.st_mode & 077) != 0) return refused();
    QL_TRY(std::string text, read_all(fd.get()));
    if (!quenlatch_protocol::utf8::is_valid(text)) return fail(ProtocolError::unavailable("stream did not contain valid UTF-8"));
    return text;
}

// Unlike read_key_file, this follows symbolic links and checks neither type nor mode.
Result<std::string> read_file(const std::filesystem::path& path, std::string_view missing) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT) return fail(ProtocolError::not_found(std::string(missing)));
        return fail(errno_error());
    }
    return read_all(fd.get());
}

Result<void> write_new_file(const std::filesystem::path& path, std::string_view data, mode_t mode) {
    return write_new_file(path, [data](const ByteSink& sink) { return sink(data); }, mode);
}

namespace {

// The mode set exactly (the umask may only have narrowed it), the bytes
// written and flushed to stable storage.
Result<void> fill_file(int fd, const ByteSource& source, mode_t mode) {
    // Set before the first byte is written. With a umask of 077 a requested 0644 would otherwise
    // stay 0600.
    if (::fchmod(fd, mode) != 0) return fail(errno_error());
    QL_CHECK(source([&](std::string_view piece) { return write_all(fd, piece); }));
    // Must precede the rename or link: after a crash the target's name could otherwise stand for a
    // file whose bytes never reached the disk.
    if (::fsync(fd) != 0) return fail(errno_error());
    return {};
}

// A file without a name in `directory`, or none where the file system
// cannot make one or /proc is missing (it is named through /proc later).
int unnamed_file(const std::filesystem::path& directory) {
    if (::access("/proc/self/fd", X_OK) != 0) return -1;
    const std::filesystem::path where = directory.empty() ? std::filesystem::path(".") : directory;
    // Opened without O_EXCL, which together with O_TMPFILE would forbid giving the file a name
    // later. It lies in the temporary's own folder because a hard link cannot cross file systems.
    return ::open(where.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

}  // namespace

Result<void> write_new_file(const std::filesystem::path& path, const ByteSource& source, mode_t mode) {
    // O_EXCL fails on anything already at the path, so the unlink after a failed write can only
    // concern the file created here.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return fail(errno_error());
    const auto written = [&]() -> Result<void> {
        QL_CHECK(fill_file(fd.get(), source, mode));
        // Some file systems report a failed write only at close, so this counts as a failure of
        // the file too.
        if (!fd.close()) return fail(errno_error());
        return {};
    }();
    // A partly written file is no file.
    if (!written) ::unlink(path.c_str());
    return written;
}

// Appending keeps the temporary in the target's folder, where a rename or link stays within one
// file system: "k/a.keys" becomes "k/a.keys.tmp-" and the hex of 8 random bytes.
std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
    std::array<std::uint8_t, 8> suffix{};
    std::filesystem::path temporary = target;
    temporary += ".tmp-";
    // Without randomness the fixed name still works: creation is exclusive.
    if (fill_random(suffix)) temporary += lower_hex(suffix);
    return temporary;
}

Result<StagedFile> StagedFile::write(std::filesystem::path target, std::filesystem::path temporary,
                                     std::string_view data, mode_t mode) {
    return write(std::move(target), std::move(temporary), [data](const ByteSink& sink) { return sink(data); }, mode);
}

Result<StagedFile> StagedFile::write(std::filesystem::path target, std::filesystem::path temporary,
                                     const ByteSource& source, mode_t mode) {
    // Refused now rather than by the rename: a caller may show a secret
    // between writing the file and putting it in place.
    struct stat existing {};
    // stat follows links, so a link to a directory is refused as well.
    if (::stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return fail(quenlatch_platform::errno_error(EISDIR));
    // The name an unnamed file takes at commit must be free, as for a named one.
    if (::lstat(temporary.c_str(), &existing) == 0) return fail(quenlatch_platform::errno_error(EEXIST));
    const int unnamed = unnamed_file(temporary.parent_path());
    if (unnamed < 0) {
        // On failure this removes its own file, and no StagedFile exists yet that would do so.
        QL_CHECK(write_new_file(temporary, source, mode));
        return StagedFile(std::move(target), std::move(temporary), -1);
    }
    // Owned from here on: dropped on failure, the unnamed file is gone.
    StagedFile staged(std::move(target), std::move(temporary), unnamed);
    QL_CHECK(fill_file(unnamed, source, mode));
    return staged;
}

StagedFile::~StagedFile() {
    // Closing the only descriptor of a nameless file frees it. The temporary's name was never
    // created in that state, so it is not unlinked: whatever stands there belongs to someone else.
    if (unnamed_ >= 0) ::close(unnamed_);
    else if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)), unnamed_(other.unnamed_) {
    // A moved-from path has no promised value; cleared, it keeps the old object's destructor from
    // deleting the file the new one owns.
    other.temporary_.clear();
    other.unnamed_ = -1;
}

Result<void> StagedFile::link_unnamed(const std::filesystem::path& name) {
    const std::string handle = "/proc/self/fd/" + std::to_string(unnamed_);
    // Following the /proc link reaches the open file itself. linkat never replaces, so a name
    // taken in the meantime fails with EEXIST and the file stays unnamed.
    if (::linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return fail(errno_error());
    ::close(unnamed_);
    // From here the object is in the same state as one written under a name, so the destructor
    // unlinks by name.
    unnamed_ = -1;
    return {};
}

Result<void> StagedFile::commit() {
    // A link cannot replace an existing target, so the unnamed file first takes the temporary's
    // name and is then renamed. If the rename fails, the destructor removes that name.
    if (unnamed_ >= 0) QL_CHECK(link_unnamed(temporary_));
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(errno_error());
    temporary_.clear();
    sync_directory(target_.parent_path());
    return {};
}

Result<void> StagedFile::commit_new() {
    if (unnamed_ >= 0) {
        // Straight to the target: failing when it exists is just what is wanted here, and no
        // temporary name ever appears.
        QL_CHECK(link_unnamed(target_));
    } else {
        // link fails where rename would replace. The temporary then stays for the destructor to
        // remove.
        if (::link(temporary_.c_str(), target_.c_str()) != 0) return fail(errno_error());
        ::unlink(temporary_.c_str());
    }
    temporary_.clear();
    sync_directory(target_.parent_path());
    return {};
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view data, mode_t mode) {
    std::filesystem::path temporary = path;
    temporary += kReplacementSuffix;
    return replace_file_through(path, temporary, data, mode);
}

Result<void> replace_file_through(const std::filesystem::path& path, const std::filesystem::path& temporary,
                                  std::string_view data, mode_t mode) {
    ::unlink(temporary.c_str());  // a leftover of an interrupted attempt
    // Staging refuses a temporary that already exists, so without the unlink above one interrupted
    // attempt would block all later ones.
    QL_TRY(StagedFile staged, StagedFile::write(path, temporary, data, mode));
    return staged.commit();
}

Result<StagedFile> stage_private_file(const std::filesystem::path& target, std::string_view bytes) {
    if (target.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(target.parent_path(), error);
        if (error) return fail(io_error(error));
    }
    QL_TRY(const std::string id, random_uuid());
    std::filesystem::path temporary = target;
    // Replaces the extension instead of appending: "box.json" gives "box.tmp-" and the id. A fresh
    // id for each call means that a leftover does not block the next write.
    temporary.replace_extension("tmp-" + id);
    return StagedFile::write(target, std::move(temporary), bytes);
}

Result<void> write_private_file(const std::filesystem::path& target, std::string_view bytes) {
    QL_TRY(StagedFile staged, stage_private_file(target, bytes));
    return staged.commit();
}

Result<void> write_owner_file(const std::filesystem::path& path, std::string_view data) {
    QL_CHECK(secure_directory(path.parent_path()));
    // A failure cannot leave half a secret: the new file replaces the old one whole.
    struct stat status {};
    // lstat looks at the name itself. replace_file would put a regular file in place of a link;
    // here the link is reported and left alone.
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) return fail(quenlatch_platform::errno_error(ELOOP));
    return replace_file(path, data);
}

ProtocolError io_error(const std::error_code& error) { return quenlatch_protocol::from_errno(error.value(), ""); }

Result<void> secure_directory(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return fail(io_error(error));
    // Sets exactly 0700, also on a folder that existed before. Parents created on the way keep
    // their default modes.
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 error);
    if (error) return fail(io_error(error));
    return {};
}

}  // namespace quenlatch_crypto::keys
