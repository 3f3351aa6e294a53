#include "store/mount/marker.hpp"

#include <algorithm>
#include <cerrno>
#include <ranges>

#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/hash.hpp"
#include "core/path.hpp"
#include "platform/file_systems.hpp"
#include "store/mount/plaintext_files.hpp"
#include "store/checkout/checkout.hpp"

namespace quenlatch_store::mount {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

Result<std::string> read_text(const fs::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.valid()) return fail(quenlatch_platform::errno_error(errno));
    return quenlatch_platform::read_all(file.get());
}

bool exists_following_links(const fs::path& path, bool regular_only) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (!regular_only || S_ISREG(status.st_mode));
}

// A path as one line of text: control characters (C0, DEL and C1) and the
// backslash written as escapes, so that a name never breaks a log line.
std::string shown_name(std::string_view path) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string shown;
    for (std::size_t at = 0; at < path.size(); ++at) {
        const char byte = path[at];
        const auto code = static_cast<unsigned char>(byte);
        const auto next = at + 1 < path.size() ? static_cast<unsigned char>(path[at + 1]) : 0;
        if (byte == '\\')
            shown += "\\\\";
        else if (byte == '\n')
            shown += "\\n";
        else if (byte == '\t')
            shown += "\\t";
        else if (code < 0x20 || code == 0x7f)
            shown += std::string("\\x") + kDigits[code >> 4] + kDigits[code & 0xf];
        else if (code == 0xc2 && next >= 0x80 && next <= 0x9f) {  // U+0080..U+009F in UTF-8
            shown += std::string("\\u00") + kDigits[next >> 4] + kDigits[next & 0xf];
            ++at;
        } else
            shown += byte;
    }
    return shown;
}

// A held edit names a path of the workspace tree as the tree keeps it.
bool is_workspace_path(const std::string& path) {
    const auto canonical = quenlatch_core::path::canonical_path(path);
    return !path.empty() && canonical && *canonical == path;
}

// A left-out entry names any entry below the folder, in whatever bytes its
// name has (never a NUL), but never the folder itself or a step out of it.
bool is_folder_location(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string left_out_text(const LeftOutEntry& entry) {
    return (entry.link ? "link " : "entry ") + shown_name(entry.path) + " is left out of the folder's commits: " +
           entry.reason;
}

std::string left_out_texts(const std::vector<LeftOutEntry>& entries) {
    const std::size_t named = std::min(entries.size(), kLeftOutNamed);
    std::string texts;
    for (const auto& entry : entries | std::views::take(named))
        texts += (texts.empty() ? "" : "; ") + left_out_text(entry);
    if (const std::size_t rest = entries.size() - named; rest > 0)
        texts += "; and " + std::to_string(rest) +
                 (rest == 1 ? " more entry is left out" : " more entries are left out");
    return texts;
}

Result<MountRegistry> read_mount_registry(const fs::path& directory) {
    QL_TRY(const std::string text, read_text(directory / kMountMarker));
    return mount_registry_from_text(text);
}

Result<MountRegistry> mount_registry_from_text(std::string_view text) {
    const auto refused = [](const std::string& reason) {
        return fail(ProtocolError::integrity("invalid workspace mount registry: " + reason));
    };
    auto registry = quenlatch_protocol::json::from_text<MountRegistry>(text);
    if (!registry) return refused(registry.error().message());
    for (const HeldEdit& edit : registry->held)
        if (!is_workspace_path(edit.path)) return refused("a held edit's path is not a path in the folder");
    for (const LeftOutEntry& entry : registry->left_out)
        if (!is_folder_location(entry.path)) return refused("a left-out entry's path is not a path in the folder");
    return registry;
}

Result<void> write_mount_registry(const fs::path& directory, const MountRegistry& registry) {
    return replace_marker(directory / kMountMarker, quenlatch_protocol::json::to_compact(registry));
}

Result<void> set_checkout_base(const fs::path& directory, std::uint64_t revision) {
    const fs::path path = directory / sqlite::kCheckoutMarker;
    if (!exists_following_links(path, false)) return {};
    QL_TRY(const std::string text, read_text(path));
    auto value = quenlatch_protocol::json::parse_value(text);
    if (!value) return fail(ProtocolError::integrity("invalid checkout metadata: " + value.error().message()));
    if (value->is_null()) *value = nlohmann::json::object();
    if (!value->is_object())
        return fail(ProtocolError::integrity("invalid checkout metadata: the marker is not a JSON object"));
    (*value)["base_revision"] = revision;
    return replace_marker(path, quenlatch_protocol::json::dump(*value));
}

Result<std::optional<std::uint64_t>> detached_checkout_base(const fs::path& directory, std::string_view workspace_id) {
    const fs::path path = directory / sqlite::kCheckoutMarker;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    QL_TRY(const std::string text, read_text(path));
    const auto marker = quenlatch_protocol::json::from_text<sqlite::CheckoutMetadata>(text);
    if (!marker || marker->workspace_id != workspace_id) return std::nullopt;
    return marker->base_revision;
}

fs::path native_backing(const fs::path& workspace, const fs::path& mount_point) {
    quenlatch_core::hash::Sha256 digest;
    digest.update(quenlatch_platform::folder_key(mount_point.native()));
    return workspace / "mounts" / quenlatch_core::hash::hex_digest(std::move(digest));
}

bool has_native_backing(const fs::path& workspace, const fs::path& mount_point) {
    return exists_following_links(native_backing(workspace, mount_point) / kMountMarker, true);
}

void take_back_native_backing(const fs::path& workspace, const fs::path& folder) {
    if (!has_native_backing(workspace, folder) || exists_following_links(folder / kMountMarker, false)) return;
    // A folder that is not empty, or on another file system, keeps what it holds.
    (void)::rename(native_backing(workspace, folder).c_str(), folder.c_str());
}

bool is_synchronized_directory(const fs::path& workspace, const fs::path& folder, bool native) {
    if (exists_following_links(folder / kMountMarker, false)) return true;
    return native && exists_following_links(native_backing(workspace, folder) / kMountMarker, false);
}

}  // namespace quenlatch_store::mount
