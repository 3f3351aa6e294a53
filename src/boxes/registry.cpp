/*
 * Loads, repairs, saves and searches the user's list of boxes. load_or_init chooses the paths and
 * passes them to load_at, which takes the lock before it reads the JSON, so no other command using
 * that lock can change the list in between. The lock descriptor then belongs to the registry
 * object, moves with it, and is closed when the object ends. A missing file or an empty list
 * becomes one default box, saved at once, so a successful load gives at least one entry and an
 * active id that matches one.
 */
#include "boxes/registry.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "boxes/catalogue.hpp"
#include "crypto/keys/key_files.hpp"
#include "crypto/keys/key_provider.hpp"
#include "store/errors.hpp"

namespace quenlatch_store::boxes {

namespace fs = std::filesystem;
namespace json = quenlatch_protocol::json;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// Reads errno, so call it straight after the failing call, before another call can overwrite the
// value.
ProtocolError errno_error() { return sqlite::io_error(std::error_code(errno, std::generic_category())); }

// An empty HOME counts as unset and falls through to the user database.
Result<fs::path> home_directory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home);
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr && *user->pw_dir)
        return fs::path(user->pw_dir);
    return fail(ProtocolError::unavailable("HOME directory is not set"));
}

// Blocks until this process holds the registry's lock file exclusively. The
// lock is on a file of its own: the registry itself is replaced by renames.
Result<int> lock_registry(const fs::path& registry) {
    // A bare file name has no parent, so there is no folder to create.
    if (registry.has_parent_path()) {
        std::error_code error;
        const bool made = fs::create_directories(registry.parent_path(), error);
        if (error) return fail(sqlite::io_error(error));
        // create_directories answers true only when it made something, so a folder that already
        // existed keeps its mode.
        if (made) (void)::chmod(registry.parent_path().c_str(), 0700);
    }
    // The suffix goes after the whole name: "boxes.json" gives "boxes.json.lock".
    const fs::path lock_path = registry.string() + ".lock";
    // O_CLOEXEC matters to the lock: a program started from here would otherwise inherit the
    // descriptor and keep the lock held after this process closes its own. O_NOFOLLOW makes the
    // open fail on a symbolic link.
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(errno_error());
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // Built before close, which may change errno.
        const ProtocolError error = errno_error();
        ::close(fd);
        return fail(error);
    }
    // The caller now owns the descriptor; closing it releases the lock.
    return fd;
}

}  // namespace

std::string created_now() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Fills in the record only and creates no folder. With home "/h" the workspace is
// "/h/.quenlatch/workspace" and the mount is "/h/OltoDrive".
BoxEntry default_box_entry(const fs::path& home) {
    return BoxEntry{.id = "default",
                    .name = "Personal Drive",
                    .slug = "default",
                    .workspace_path = (home / ".quenlatch" / "workspace").string(),
                    .mount_path = (home / "OltoDrive").string(),
                    .created_at = created_now()};
}

// Leaves the id, name, slug, paths, description and creation time alone. These copied fields are
// what effective_manifest falls back on when the workspace's manifest cannot be loaded.
void copy_manifest_into(BoxEntry& entry, const BoxManifest& manifest) {
    entry.default_profile = manifest.grant_profile;
    entry.template_id = manifest.template_id;
    entry.template_name = manifest.template_name;
    entry.mcp_tools = manifest.mcp_tools;
    entry.cli_tools = manifest.cli_tools;
    entry.starter_files_seeded = manifest.starter_files_seeded;
}

BoxRegistry::BoxRegistry(fs::path path, fs::path home, int lock_fd)
    : path_(std::move(path)), home_(std::move(home)), lock_fd_(lock_fd) {}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
BoxRegistry::BoxRegistry(BoxRegistry&& other) noexcept
    : path_(std::move(other.path_)),
      home_(std::move(other.home_)),
      active_box_id_(std::move(other.active_box_id_)),
      boxes_(std::move(other.boxes_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)) {}

BoxRegistry& BoxRegistry::operator=(BoxRegistry&& other) noexcept {
    // Without this test a self-move would close the lock that the object still relies on.
    if (this == &other) return *this;
    // The lock held so far is released before the other's is taken over; otherwise its descriptor
    // would leak and stay locked.
    if (lock_fd_ >= 0) ::close(lock_fd_);
    path_ = std::move(other.path_);
    home_ = std::move(other.home_);
    active_box_id_ = std::move(other.active_box_id_);
    boxes_ = std::move(other.boxes_);
    lock_fd_ = std::exchange(other.lock_fd_, -1);
    return *this;
}

BoxRegistry::~BoxRegistry() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

Result<BoxRegistry> BoxRegistry::load_or_init() {
    QL_TRY(fs::path home, home_directory());
    const char* named = std::getenv("OLTO_DRIVE_BOXES_FILE");
    fs::path path = named != nullptr && *named != '\0' ? fs::path(named) : home / ".quenlatch" / "boxes.json";
    return load_at(std::move(path), std::move(home));
}

Result<BoxRegistry> BoxRegistry::load_at(fs::path path, fs::path home) {
    // Locking comes before reading: a list read earlier could lack another command's save, and
    // saving it back would lose that change.
    QL_TRY(const int lock_fd, lock_registry(path));
    // The object owns the descriptor from here on, so each failing return below releases the lock
    // through the destructor.
    BoxRegistry registry(std::move(path), std::move(home), lock_fd);
    QL_TRY(const std::optional<std::string> text, box_templates::read_regular_file(registry.path_));
    if (!text) {
        registry.boxes_.push_back(default_box_entry(registry.home_));
        registry.active_box_id_ = "default";
        QL_CHECK(registry.save());
        return registry;
    }
    auto file = json::from_text<BoxRegistryFile>(*text);
    if (!file)
        return fail(ProtocolError::integrity("invalid boxes registry " + registry.path_.string() + ": " +
                                             file.error().message()));
    registry.active_box_id_ = std::move(file->active_box_id);
    registry.boxes_ = std::move(file->boxes);
    // An empty list is treated like a missing file, and the active id that was stored with it is
    // dropped.
    if (registry.boxes_.empty()) {
        registry.boxes_.push_back(default_box_entry(registry.home_));
        registry.active_box_id_ = "default";
        QL_CHECK(registry.save());
        return registry;
    }
    // Only ids are compared here, not slugs. With boxes "a" and "c" and active id "b", nothing
    // matches, so "a" becomes active and the correction is saved.
    const bool known = std::ranges::any_of(registry.boxes_,
                                           [&](const BoxEntry& entry) { return entry.id == registry.active_box_id_; });
    if (!known) {
        registry.active_box_id_ = registry.boxes_.front().id;
        QL_CHECK(registry.save());
    }
    return registry;
}

// Writes the whole list, not a difference, so changes made in memory reach the disk only through
// this call.
Result<void> BoxRegistry::save() const {
    const BoxRegistryFile file{active_box_id_, boxes_};
    return quenlatch_crypto::keys::write_private_file(path_, json::to_indented(file));
}

fs::path BoxRegistry::boxes_root() const { return path_.parent_path() / "boxes"; }

fs::path BoxRegistry::templates_file() const {
    if (const char* named = std::getenv("OLTO_DRIVE_BOX_TEMPLATES_FILE"); named != nullptr && *named != '\0')
        return named;
    const fs::path folder = path_.has_parent_path() ? path_.parent_path() : home_ / ".quenlatch";
    return folder / "box-templates.json";
}

// Answers a copy, so editing the result does not change the registry. Both fields are tested in
// one pass, so an earlier entry's slug wins over a later entry's id.
Result<BoxEntry> BoxRegistry::find(std::string_view key) const {
    for (const BoxEntry& entry : boxes_)
        if (entry.id == key || entry.slug == key) return entry;
    return fail(ProtocolError::not_found("box '" + std::string(key) + "'"));
}

// Prefers the manifest stored in the workspace. A load error and an absent manifest are handled
// alike: the answer is built from the entry's own fields, with defaults for those not set.
BoxManifest BoxRegistry::effective_manifest(const BoxEntry& entry) {
    if (auto loaded = box_templates::load_box_manifest(entry.workspace_path); loaded && *loaded) return **loaded;
    BoxManifest manifest;
    manifest.template_id = entry.template_id.value_or("custom");
    // An entry with a template id but no name shows "Custom"; one with neither shows "All Tools
    // (Legacy)" under the id "custom".
    manifest.template_name =
        entry.template_name.value_or(entry.template_id ? "Custom" : "All Tools (Legacy)");
    manifest.grant_profile = entry.default_profile.value_or("agent");
    // An empty MCP list means the same as none and grants all MCP tools, whereas an empty or
    // absent CLI list stays empty.
    manifest.mcp_tools = entry.mcp_tools && !entry.mcp_tools->empty() ? *entry.mcp_tools
                                                                       : box_templates::all_mcp_tool_names();
    manifest.cli_tools = entry.cli_tools.value_or(std::vector<std::string>{});
    manifest.starter_files_seeded = entry.starter_files_seeded.value_or(false);
    return manifest;
}

}  // namespace quenlatch_store::boxes
