/*
 * Loads, checks and saves the JSON marker of a synchronized folder, words the entries left out of
 * its commits, and locates the backing directory of a native mount. A registry read from disk is
 * parsed and then has its paths checked before a caller gets it; both kinds of marker are saved
 * through replace_marker, which swaps in a whole new file. Report text goes through shown_name,
 * which cuts a path into grapheme clusters and escapes them one by one. The native mount functions
 * build on one path, derived by hashing the mount point, and on which of the two directories holds
 * a marker.
 */
#include "store/mount/marker.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <ranges>

#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <utf8proc.h>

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

// Links are followed here. O_NONBLOCK keeps the open from waiting for a writer when a pipe has the
// marker's name, and O_NOCTTY keeps a terminal from becoming the controlling one.
Result<std::string> read_text(const fs::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.valid()) return fail(quenlatch_platform::errno_error(errno));
    return quenlatch_platform::read_all(file.get());
}

// A dangling link counts as absent, and so does a path that stat cannot reach for another reason,
// such as a missing permission.
bool exists_following_links(const fs::path& path, bool regular_only) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (!regular_only || S_ISREG(status.st_mode));
}

constexpr char kDigits[] = "0123456789abcdef";

// A code point as "\uXXXX", or "\UXXXXXXXX" beyond the first 65,536.
std::string spelled(char32_t code_point) {
    const bool wide = code_point > 0xffff;
    std::string text = wide ? "\\U" : "\\u";
    for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) text += kDigits[(code_point >> shift) & 0xf];
    return text;
}

// One code point of a name, `bytes` in UTF-8, as shown_name writes it.
std::string shown_code_point(char32_t code_point, std::string_view bytes, bool spell) {
    // The backslash is doubled so that a name holding a real backslash and an "n" reads "\\n",
    // apart from a line break, which reads "\n".
    if (code_point == '\\') return "\\\\";
    if (code_point == '\n') return "\\n";
    if (code_point == '\t') return "\\t";
    // Both nibbles are written, so 0x1b becomes "\x1b" and 0x7f becomes "\x7f".
    if (code_point < 0x20 || code_point == 0x7f)
        return {'\\', 'x', kDigits[code_point >> 4], kDigits[code_point & 0xf]};
    // C1 controls are spelled whatever `spell` says. With `spell`, ASCII letters still stay as
    // they are, so the base letter of a combined one remains readable.
    if ((code_point >= 0x80 && code_point <= 0x9f) || (spell && code_point >= 0x80)) return spelled(code_point);
    return std::string(bytes);
}

const utf8proc_uint8_t* bytes_of(std::string_view text) {
    return reinterpret_cast<const utf8proc_uint8_t*>(text.data());
}

// Whether NFC writes the letters otherwise (not when there is no memory to tell).
bool changed_by_nfc(std::string_view letters) {
    utf8proc_uint8_t* composed = nullptr;
    // The length is passed because `letters` is a slice with no terminator. utf8proc allocates the
    // result with malloc, hence the free below; a negative length is an error, and the test for it
    // comes before `composed` is read.
    const auto length = utf8proc_map(bytes_of(letters), static_cast<utf8proc_ssize_t>(letters.size()), &composed,
                                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(composed, &std::free);
    return length >= 0 &&
           std::string_view(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(length)) != letters;
}

// One grapheme cluster of valid UTF-8, as shown_name writes it.
void append_shown(std::string& shown, std::string_view cluster) {
    const auto beyond_ascii = [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; };
    // NFC leaves pure ASCII as it is, so such a cluster skips the conversion. An empty cluster
    // adds nothing, which lets shown_name flush without testing for one.
    const bool spell = std::ranges::any_of(cluster, beyond_ascii) && changed_by_nfc(cluster);
    for (std::size_t at = 0; at < cluster.size();) {
        utf8proc_int32_t code_point = 0;
        // Relies on the cluster having been decoded by shown_name already: a negative error code
        // would turn into a huge step in this cast.
        const auto length = static_cast<std::size_t>(utf8proc_iterate(
            bytes_of(cluster.substr(at)), static_cast<utf8proc_ssize_t>(cluster.size() - at), &code_point));
        shown += shown_code_point(static_cast<char32_t>(code_point), cluster.substr(at, length), spell);
        at += length;
    }
}

// A path as one line of text: control characters (C0, DEL and C1) and the
// backslash written as escapes, so that a name never breaks a log line; and
// a letter that NFC would write otherwise (an "e" with a combining accent)
// with its code points beyond ASCII spelled "\u0301", so that a name reads
// otherwise than its twin in another Unicode form. Bytes that are not UTF-8
// are kept.
std::string shown_name(std::string_view path) {
    std::string shown;
    std::size_t start = 0;
    // The value -1 means that no code point precedes in this run. `state` carries what the break
    // rules need beyond one pair of code points, so both are reset together.
    utf8proc_int32_t previous = -1;
    utf8proc_int32_t state = 0;
    for (std::size_t at = 0; at < path.size();) {
        utf8proc_int32_t code_point = 0;
        const auto length =
            utf8proc_iterate(bytes_of(path.substr(at)), static_cast<utf8proc_ssize_t>(path.size() - at), &code_point);
        // A byte that does not decode ends the cluster before it, is copied raw, and starts a new
        // run after it. For "a", 0xff, "b" this appends "a", then the byte, and leaves "b" for the
        // next cluster.
        if (length <= 0) {
            append_shown(shown, path.substr(start, at - start));
            shown += path[at];
            start = ++at;
            previous = -1;
            state = 0;
            continue;
        }
        if (previous != -1 && utf8proc_grapheme_break_stateful(previous, code_point, &state)) {
            append_shown(shown, path.substr(start, at - start));
            start = at;
        }
        previous = code_point;
        at += static_cast<std::size_t>(length);
    }
    append_shown(shown, path.substr(start));
    return shown;
}

// A held edit names a path of the workspace tree as the tree keeps it.
bool is_workspace_path(const std::string& path) {
    // Comparing with the canonical form refuses a path that would name a workspace entry only
    // after being rewritten.
    const auto canonical = quenlatch_core::path::canonical_path(path);
    return !path.empty() && canonical && *canonical == path;
}

// A left-out entry names any entry below the folder, in whatever bytes its
// name has (never a NUL), but never the folder itself or a step out of it.
bool is_folder_location(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
    // The bound includes path.size() so that a trailing slash is caught: for "a/" the second round
    // starts at 2 and finds an empty component. For "a/b" the start moves from 0 to 2 to 4 and the
    // loop ends.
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
    const std::string named = (entry.link ? "link " : "entry ") + shown_name(entry.path);
    if (entry.deleted)
        return named + " is kept in the workspace although deleted here, its deletion left out of the folder's commits: " +
               entry.reason;
    return named + " is left out of the folder's commits: " + entry.reason;
}

std::string left_out_texts(const std::vector<LeftOutEntry>& entries) {
    // With seven entries five are named and the rest is 2; with none, the result is an empty
    // string.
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
    // One bad path refuses the whole registry. Held edits need a canonical workspace path;
    // left-out entries get the looser test, since their names may be ones the path rules refuse.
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
    // Edited as plain JSON, not through CheckoutMetadata, so that members unknown to that type
    // survive the rewrite.
    auto value = quenlatch_protocol::json::parse_value(text);
    if (!value) return fail(ProtocolError::integrity("invalid checkout metadata: " + value.error().message()));
    // A null marker is treated as an empty object and gains just the base revision. Other kinds
    // are refused below, since setting a member by name on an array or a string throws.
    if (value->is_null()) *value = nlohmann::json::object();
    if (!value->is_object())
        return fail(ProtocolError::integrity("invalid checkout metadata: the marker is not a JSON object"));
    (*value)["base_revision"] = revision;
    return replace_marker(path, quenlatch_protocol::json::dump(*value));
}

Result<std::optional<std::uint64_t>> detached_checkout_base(const fs::path& directory, std::string_view workspace_id) {
    const fs::path path = directory / sqlite::kCheckoutMarker;
    struct stat status {};
    // Unlike set_checkout_base, this does not follow a link: only a regular file at the name
    // itself counts.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    QL_TRY(const std::string text, read_text(path));
    const auto marker = quenlatch_protocol::json::from_text<sqlite::CheckoutMetadata>(text);
    // Text that does not parse, or that belongs to another workspace, means no base revision and
    // not an error; a failed read is still passed on.
    if (!marker || marker->workspace_id != workspace_id) return std::nullopt;
    return marker->base_revision;
}

// Hashing gives one path component of fixed length, whatever slashes or bytes the mount point
// holds.
fs::path native_backing(const fs::path& workspace, const fs::path& mount_point) {
    quenlatch_core::hash::Sha256 digest;
    digest.update(quenlatch_platform::folder_key(mount_point.native()));
    return workspace / "mounts" / quenlatch_core::hash::hex_digest(std::move(digest));
}

bool has_native_backing(const fs::path& workspace, const fs::path& mount_point) {
    return exists_following_links(native_backing(workspace, mount_point) / kMountMarker, true);
}

bool native_mount_folder(const fs::path& workspace, const fs::path& folder) {
    return has_native_backing(workspace, folder) && !exists_following_links(folder / kMountMarker, false);
}

void take_back_native_backing(const fs::path& workspace, const fs::path& folder) {
    // The marker moves along with the backing directory, so after a successful move a second call
    // stops here.
    if (!native_mount_folder(workspace, folder)) return;
    // A folder that is not empty, or on another file system, keeps what it holds.
    (void)::rename(native_backing(workspace, folder).c_str(), folder.c_str());
}

bool is_synchronized_directory(const fs::path& workspace, const fs::path& folder, bool native) {
    if (exists_following_links(folder / kMountMarker, false)) return true;
    return native && exists_following_links(native_backing(workspace, folder) / kMountMarker, false);
}

}  // namespace quenlatch_store::mount
