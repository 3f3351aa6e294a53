#include "daemon/nfs/mount_table.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quenlatch_daemon::nfs {

namespace fs = std::filesystem;

namespace {

// The path as the table would name it, without looking at the path itself.
std::string looked_up(const fs::path& path) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == ".." || !path.has_parent_path()) return path.native();
    char* parent = ::realpath(path.parent_path().c_str(), nullptr);
    if (parent == nullptr) return path.native();
    std::string resolved = parent;
    std::free(parent);
    if (resolved.empty() || resolved.back() != '/') resolved += '/';
    return resolved + name.native();
}

// Mount points are written with octal escapes for space, tab, line feed and backslash.
std::string unescape(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits(field.substr(i + 1, 3));
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                text += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        if (space != 0) fields.push_back(line.substr(0, space));
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    return fields;
}

bool names_owner(std::string_view options, uid_t uid) {
    const std::string wanted = "user_id=" + std::to_string(uid);
    while (!options.empty()) {
        const std::size_t comma = options.find(',');
        if (options.substr(0, comma) == wanted) return true;
        if (comma == std::string_view::npos) break;
        options.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

bool lists_own_loopback_nfs_mount(std::string_view mountinfo, const fs::path& path, uid_t uid) {
    const std::string wanted = looked_up(path);
    while (!mountinfo.empty()) {
        const std::size_t end = mountinfo.find('\n');
        const std::string_view line = mountinfo.substr(0, end);
        mountinfo = end == std::string_view::npos ? std::string_view{} : mountinfo.substr(end + 1);
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const auto fields = fields_of(line);
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        if (fields.size() < 5 || separator + 3 >= fields.size()) continue;
        if (unescape(fields[4]) == wanted && fields[separator + 1] == kMountType &&
            fields[separator + 2] == kMountSource && names_owner(fields[separator + 3], uid))
            return true;
    }
    return false;
}

bool is_own_loopback_nfs_mount(const fs::path& path) {
    std::ifstream table("/proc/self/mountinfo");
    if (!table) return false;
    std::stringstream text;
    text << table.rdbuf();
    return lists_own_loopback_nfs_mount(text.str(), path, ::getuid());
}

}  // namespace quenlatch_daemon::nfs
