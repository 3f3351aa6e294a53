/*
 * Answers questions about mounted file systems from statvfs and the kernel's mount table. The
 * table is read afresh on each call, split into lines and fields, and turned into records whose
 * escapes are undone; finding the file system of a path then compares its real path with every
 * mount point. The parser works on text alone, so it can be used without touching the system.
 */
#include "platform/file_systems.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "platform/file_descriptor.hpp"

namespace quenlatch_platform {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// mountinfo writes a space, tab, line feed and backslash of a field as "\" and three octal digits.
std::string unescape_octal(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound keeps the third digit inside the field. "\040" becomes 0*64 + 4*8 + 0 = 32, a
        // space; a backslash without three octal digits is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) && is_octal(field[i + 3])) {
            text.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            // Skips the three digits; the loop's own step passes the backslash.
            i += 3;
        } else {
            text.push_back(field[i]);
        }
    }
    return text;
}

// udev writes unsafe bytes of a label as "\x" and two hexadecimal digits.
std::string unescape_hex(std::string_view name) {
    std::string text;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned value = 0;
        // Parsing must end exactly after two characters, so both have to be hexadecimal digits:
        // "\x20" becomes a space, while "\x2g" stays unchanged.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            std::from_chars(name.data() + i + 2, name.data() + i + 4, value, 16).ptr == name.data() + i + 4) {
            text.push_back(static_cast<char>(value));
            i += 3;
        } else {
            text.push_back(name[i]);
        }
    }
    return text;
}

// Runs of spaces yield no empty fields. The returned views point into `line`, so its text must
// outlive them.
std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// "user_id=N" among a FUSE mount's comma-separated super options; 0 without one.
uid_t owner_of(std::string_view super_options) {
    // In "rw,user_id=1000,group_id=1000" the second option matches and 1000 is returned. The
    // number must reach the end of its option; with trailing characters the search goes on.
    std::size_t start = 0;
    while (start <= super_options.size()) {
        const std::size_t end = std::min(super_options.find(',', start), super_options.size());
        const std::string_view option = super_options.substr(start, end - start);
        constexpr std::string_view kUserId = "user_id=";
        uid_t owner = 0;
        if (option.starts_with(kUserId) &&
            std::from_chars(option.data() + kUserId.size(), option.data() + option.size(), owner).ptr ==
                option.data() + option.size())
            return owner;
        start = end + 1;
    }
    return 0;
}

// "MAJOR:MINOR", the device that stat reports for files of the mount; 0 when unreadable.
dev_t device_of(std::string_view numbers) {
    const std::size_t colon = numbers.find(':');
    unsigned major_number = 0;
    unsigned minor_number = 0;
    // Both numbers must fill their side of the colon, so "8:1" is accepted and "8:1x" gives 0.
    if (colon == std::string_view::npos ||
        std::from_chars(numbers.data(), numbers.data() + colon, major_number).ptr != numbers.data() + colon ||
        std::from_chars(numbers.data() + colon + 1, numbers.data() + numbers.size(), minor_number).ptr !=
            numbers.data() + numbers.size())
        return 0;
    return makedev(major_number, minor_number);
}

// Whether `path` lies at or under `mount_point`, both absolute and normal.
bool contains(std::string_view mount_point, std::string_view path) {
    // The root needs its own case: it already ends in the slash that the test below looks for
    // after the mount point. That test keeps "/mnt/a" from claiming "/mnt/ab".
    if (mount_point == "/") return true;
    return path.starts_with(mount_point) && (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

}  // namespace

// Rebuilds the path from its components: "/srv//data/./x/" becomes "/srv/data/x". An empty folder
// and "." both give an empty key.
std::string folder_key(std::string_view folder) {
    std::string key = folder.starts_with('/') ? "/" : "";
    while (!folder.empty()) {
        const std::size_t slash = folder.find('/');
        const std::string_view component = folder.substr(0, slash);
        if (!component.empty() && component != ".") {
            // A key that is still just "/" already has its separator.
            if (!key.empty() && key.back() != '/') key += '/';
            key += component;
        }
        // The last component must end the loop here, since npos + 1 wraps to 0 and would remove
        // nothing.
        if (slash == std::string_view::npos) break;
        folder.remove_prefix(slash + 1);
    }
    return key;
}

Result<FileSystemBlocks> file_system_blocks(const fs::path& path) {
    // c_str() would end at the NUL, and statvfs would measure a different, shorter path.
    if (path.native().find('\0') != std::string::npos)
        return fail(ProtocolError::invalid("path contains a NUL byte: " + path.string()));
    struct statvfs figures {};
    if (::statvfs(path.c_str(), &figures) != 0) return fail(errno_error(errno));
    return FileSystemBlocks{figures.f_frsize, figures.f_blocks, figures.f_bfree, figures.f_bavail};
}

std::vector<MountedFileSystem> parse_mountinfo(std::string_view text) {
    std::vector<MountedFileSystem> mounts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const auto fields = split_spaces(text.substr(start, end - start));
        // Advanced before the layout check, so a skipped line cannot be read again.
        start = end + 1;
        // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source, super options
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        // Type and source must follow the dash; without a dash the separator runs to the end and
        // the line is skipped too. As the separator is at least 6, fields 2 and 4 exist past this
        // point. Super options may be absent, which leaves the owner at 0.
        if (separator + 2 >= fields.size()) continue;
        MountedFileSystem mounted;
        mounted.device = device_of(fields[2]);
        mounted.mount_point = unescape_octal(fields[4]);
        mounted.type = unescape_octal(fields[separator + 1]);
        mounted.source = unescape_octal(fields[separator + 2]);
        if (separator + 3 < fields.size()) mounted.owner = owner_of(fields[separator + 3]);
        mounts.push_back(std::move(mounted));
    }
    return mounts;
}

Result<std::vector<MountedFileSystem>> mounted_file_systems() {
    FileDescriptor file(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return fail(errno_error(errno));
    QL_TRY(const std::string text, read_all(file.get()));
    return parse_mountinfo(text);
}

Result<MountedFileSystem> file_system_of(const fs::path& path) {
    std::error_code error;
    // Mount points are compared as text, so links and ".." must be resolved first.
    const fs::path real = fs::canonical(path, error);
    if (error) return fail(errno_error(error.value()));
    QL_TRY(const auto mounts, mounted_file_systems());
    const MountedFileSystem* holder = nullptr;
    for (const auto& mounted : mounts) {
        if (!contains(mounted.mount_point, real.native())) continue;
        // Every candidate is a prefix of the same path, so the longer one is the deeper. On equal
        // length ">=" lets the later mount win, as it covers the earlier one.
        if (holder == nullptr || mounted.mount_point.size() >= holder->mount_point.size()) holder = &mounted;
    }
    if (holder == nullptr) return fail(ProtocolError::not_found("no mounted file system holds " + real.string()));
    // Returned as a copy, because `holder` points into the local list.
    return *holder;
}

std::string volume_name(const MountedFileSystem& mounted, const fs::path& labels) {
    std::error_code error;
    // A source that does not resolve to an existing path skips the label search.
    const fs::path device = fs::canonical(mounted.source, error);
    if (!error) {
        // An error while listing ends the search, and the name then comes from the mount point.
        for (fs::directory_iterator it(labels, error), end; !error && it != end; it.increment(error)) {
            std::error_code ignored;
            // Labels are links, so their resolved targets are compared. An entry that cannot be
            // resolved is passed over without ending the search.
            if (fs::canonical(it->path(), ignored) == device && !ignored) return unescape_hex(it->path().filename().native());
        }
    }
    if (mounted.mount_point == "/") return "/";
    return fs::path(mounted.mount_point).filename().string();
}

}  // namespace quenlatch_platform
