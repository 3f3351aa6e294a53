/*
 * Finds command-line tools on the host and fills a box's bin directory with symbolic links to
 * them. A sync checks the tool names, empties the directory, links the program itself, then
 * searches the host for each tool in turn. Names are checked before they are joined to a path. A
 * bad name or a failure to empty the directory ends the sync with an error, while a tool that
 * isn't found or can't be linked is only noted in its check.
 */
#include "boxes/bin_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "boxes/catalogue.hpp"
#include "store/errors.hpp"

namespace quenlatch_store::box_templates {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

constexpr const char* kProgramName = "olto-drive";

// Follows links and, unlike is_executable_file, asks for no execute bit.
bool regular_file_at(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// /proc/self/exe is Linux's link to the running executable. Where it can't be read there is simply
// no answer.
std::optional<fs::path> running_program() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return self;
}

// fs::canonical fails for a path that doesn't exist, in which case the path is compared as it was
// given.
fs::path canonical_or_given(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

// Used for version managers that keep one directory per installed version. A missing parent only
// sets the error and yields no entries, so nothing is added.
void add_listed(std::vector<fs::path>& directories, const fs::path& parent, std::string_view below) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(parent, error)) directories.push_back(entry.path() / below);
}

// The order is the preference, because find_host_binary takes the first hit. PATH leads, and the
// fixed places after it matter only for a tool that PATH doesn't offer.
std::vector<fs::path> search_directories(const fs::path& home) {
    std::vector<fs::path> directories;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view item = rest.substr(0, colon);
            // "/a::/b" gives /a and /b. A shell would read the empty item as the current
            // directory; here it is skipped.
            if (!item.empty()) directories.emplace_back(item);
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    directories.emplace_back("/opt/homebrew/bin");
    directories.emplace_back("/usr/local/bin");
    for (const char* below : {".cargo/bin", ".local/bin", ".bun/bin", "Library/pnpm", ".volta/bin",
                              ".local/share/mise/shims"})
        directories.push_back(home / below);
    add_listed(directories, home / ".nvm/versions/node", "bin");
    add_listed(directories, home / ".fnm/node-versions", "installation/bin");
    directories.emplace_back("/usr/bin");
    directories.emplace_back("/bin");
    return directories;
}

std::string invalid_name(std::string_view name, std::string_view rule) {
    return "invalid CLI tool name '" + std::string(name) + "': " + std::string(rule);
}

// Looks at the link itself, so a link whose target is gone still counts.
bool exists_without_following(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

// An execute bit for owner, group or others is enough; whether this process may run the file isn't
// asked.
bool is_executable_file(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

Result<void> validate_single_cli_tool(std::string_view name) {
    // The length 3 is needed to include the zero byte, at which a plain literal would end. Two
    // dots are refused anywhere, so "a..b" fails as well as "..".
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return fail(ProtocolError::invalid(
            invalid_name(name, "must be a plain binary name without path separators or traversal")));
    // The ranges are written out so that the locale has no say in what counts as a letter.
    const bool plain = std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == '+';
    });
    if (!plain)
        return fail(ProtocolError::invalid(
            invalid_name(name, "only ASCII letters, digits, '-', '_', '.', '+' are allowed")));
    return {};
}

Result<std::vector<std::string>> validate_cli_tools(const std::vector<std::string>& tools) {
    std::vector<std::string> kept;
    for (const std::string& given : tools) {
        std::string tool = trim(given);
        if (tool.empty()) continue;
        QL_CHECK(validate_single_cli_tool(tool));
        // Compared after trimming, so " git" and "git" are kept once.
        if (std::ranges::find(kept, tool) == kept.end()) kept.push_back(std::move(tool));
    }
    return kept;
}

// Returns the path as joined, without resolving links. A name that fails the check gives the same
// empty answer as a tool that isn't there.
std::optional<fs::path> find_host_binary(std::string_view tool, const fs::path& home,
                                         const std::optional<fs::path>& exclude) {
    if (!validate_single_cli_tool(tool)) return std::nullopt;
    // Both sides are made canonical before they are compared, so the excluded directory is also
    // recognised when PATH reaches it through a link.
    const std::optional<fs::path> excluded =
        exclude ? std::optional<fs::path>(canonical_or_given(*exclude)) : std::nullopt;
    std::vector<fs::path> tried;
    for (const fs::path& directory : search_directories(home)) {
        if (std::ranges::find(tried, directory) != tried.end()) continue;
        tried.push_back(directory);
        if (excluded && canonical_or_given(directory) == *excluded) continue;
        fs::path candidate = directory / tool;
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// Tries the given path, then the running executable if it has one of the two expected names, then
// the usual install places, then the general search. A given path that isn't a regular file is
// passed over without an error.
std::optional<fs::path> resolve_olto_drive_binary(const fs::path& home, const std::optional<fs::path>& program_path) {
    if (program_path && regular_file_at(*program_path)) return program_path;
    const std::optional<fs::path> self = running_program();
    if (self && (self->filename() == kProgramName || self->filename() == "quenlatch") && regular_file_at(*self))
        return self;
    for (const fs::path& candidate :
         {fs::path("/Applications/Olto Drive.app/Contents/MacOS/olto-drive"), home / ".local/bin/olto-drive"})
        if (is_executable_file(candidate)) return candidate;
    if (auto found = find_host_binary(kProgramName, home, std::nullopt)) return found;
    // The last resort accepts the running executable under another name, which the earlier test
    // turned down in favour of a properly named program.
    if (self && regular_file_at(*self)) return self;
    return std::nullopt;
}

Result<std::vector<CliToolCheck>> sync_box_bin_dir(const fs::path& bin_dir, const std::vector<std::string>& tools,
                                                   const fs::path& home, const std::optional<fs::path>& program_path) {
    // Checked before the directory is touched, so a refused name costs no existing link.
    QL_TRY(const std::vector<std::string> cleaned, validate_cli_tools(tools));
    std::error_code error;
    fs::create_directories(bin_dir, error);
    if (error) return fail(sqlite::io_error(error));
    // Links only, nothing secret: the box folder around it keeps others out.
    (void)::chmod(bin_dir.c_str(), 0755);
    for (const auto& entry : fs::directory_iterator(bin_dir, error)) {
        // symlink_status describes the entry and not its target, so a link to a directory takes
        // the plain remove below and the directory it points to stays as it is.
        const fs::file_status status = entry.symlink_status(error);
        if (error) return fail(sqlite::io_error(error));
        if (fs::is_directory(status)) fs::remove_all(entry.path(), error);
        else fs::remove(entry.path(), error);
        if (error) return fail(sqlite::io_error(error));
    }
    // If the directory can't be opened, the loop runs zero times and only this test notices.
    if (error) return fail(sqlite::io_error(error));

    const std::optional<fs::path> program = resolve_olto_drive_binary(home, program_path);
    const fs::path program_link = bin_dir / kProgramName;
    // A failure here doesn't stop the sync. It becomes visible only if the program is itself on
    // the tool list, as shimmed being false.
    if (program) fs::create_symlink(*program, program_link, error);
    error.clear();

    std::vector<CliToolCheck> checks;
    for (const std::string& tool : cleaned) {
        // The program's link was made above, so this entry only reports on it; creating it a
        // second time would fail because the name is taken.
        if (tool == kProgramName) {
            checks.push_back({tool, program.has_value(),
                              program ? std::optional<std::string>(program->string()) : std::nullopt,
                              exists_without_following(program_link)});
            continue;
        }
        // bin_dir is left out of the search, so a tool is looked for in the host's directories and
        // not among the box's own links.
        const std::optional<fs::path> found = find_host_binary(tool, home, bin_dir);
        if (!found) {
            checks.push_back({tool, false, std::nullopt, false});
            continue;
        }
        fs::create_symlink(*found, bin_dir / tool, error);
        // found with shimmed false means the tool exists on the host but its link couldn't be
        // made. The error is cleared afterwards so that it isn't carried into the next tool.
        checks.push_back({tool, true, found->string(), !error});
        error.clear();
    }
    return checks;
}

}  // namespace quenlatch_store::box_templates
