/*
 * Inspects which agents are installed for this user and whether their configuration starts this
 * program's server. AgentEnvironment::host() captures the home directory, PATH and executable path
 * once, and the other methods work from those values. list() resolves the binary, then calls
 * inspect_agent() for each known agent, which reads the agent's configuration, extracts the
 * server's arguments and turns them into a JSON status. Unreadable files and directories count as
 * absent here, so one bad configuration does not stop the listing.
 */
#include "mcp/agents/agent_environment.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "daemon/home.hpp"
#include "mcp/agents/codex_toml.hpp"
#include "mcp/agents/jsonc_edit.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive::agents {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// The error_code overload does not throw for file system errors: a path that cannot be examined
// counts as missing.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool regular_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Any of the three execute bits is enough, whether or not this user may run the file. stat follows
// symbolic links, so a link to an executable counts.
bool executable_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0;
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The directories searched for an agent's executable, in order.
std::vector<fs::path> search_directories(const AgentEnvironment& environment) {
    std::vector<fs::path> directories;
    if (environment.search_path) {
        std::string_view rest = *environment.search_path;
        for (;;) {
            const std::size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            // An empty PATH entry stands for the current directory: "/usr/bin::/bin" gives
            // "/usr/bin", "." and "/bin".
            directories.emplace_back(entry.empty() ? "." : std::string(entry));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    const fs::path& home = environment.home_dir;
    for (const fs::path& fixed : {fs::path("/usr/local/bin"), home / ".local/bin", home / ".volta/bin",
                                  home / ".local/share/mise/shims", home / ".bun/bin", home / ".local/share/pnpm"})
        directories.push_back(fixed);
    // These version managers keep one directory per installed Node version, so each version
    // contributes its own bin directory, in whatever order the file system lists them.
    for (const auto& [versions, below] : {std::pair{home / ".nvm/versions/node", fs::path("bin")},
                                          std::pair{home / ".fnm/node-versions", fs::path("installation/bin")}}) {
        std::error_code error;
        // A missing directory sets error and the loop does not run; increment(error) likewise ends
        // it without throwing.
        for (fs::directory_iterator it(versions, error), end; !error && it != end; it.increment(error))
            directories.push_back(it->path() / below);
    }
    return directories;
}

// Makes two spellings of one directory comparable. An existing path has its symbolic links and
// ".." resolved; one that does not exist is compared as text, less its trailing slashes.
fs::path normalised(const fs::path& path) {
    std::error_code error;
    if (present(path)) {
        const fs::path canonical = fs::canonical(path, error);
        if (!error) return canonical;
    }
    return clean_path(path);
}

}  // namespace

// An empty file gives an empty string, which callers can tell from the nullopt of a file that
// cannot be opened.
std::optional<std::string> read_file_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return text.str();
}

std::string clean_path(const fs::path& path) {
    std::string text = quenlatch_protocol::utf8::lossy(path.string());
    if (text.empty()) return text;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::optional<std::string> extract_flag_value(const std::vector<std::string>& args,
                                              const std::vector<std::string_view>& flags) {
    // Arguments form the outer loop, so the earliest match on the command line wins, whatever the
    // order of flags.
    for (std::size_t i = 0; i < args.size(); ++i)
        for (const std::string_view flag : flags) {
            if (args[i] == flag) {
                // A flag in last place has no value and ends the search.
                if (i + 1 >= args.size()) return std::nullopt;
                return args[i + 1];
            }
            // Requiring '=' right after the flag keeps "--workspace-x=1" from matching
            // "--workspace". "--workspace=/a" gives "/a", and "--workspace=" gives an empty
            // string.
            if (args[i].starts_with(flag) && args[i].size() > flag.size() && args[i][flag.size()] == '=')
                return args[i].substr(flag.size() + 1);
        }
    return std::nullopt;
}

// inspect_agent() looks for the same "--workspace" and "--grant-profile" flags in agent
// configurations, so a renamed flag must change in both places.
std::vector<std::string> mcp_args(std::string_view workspace, std::string_view agent, std::string_view profile) {
    return {"--workspace",           std::string(workspace), "mcp", "--agent", std::string(agent),
            "--grant-profile", std::string(profile)};
}

Result<AgentEnvironment> AgentEnvironment::host() {
    const auto home = quenlatch_daemon::home_directory();
    if (!home) return fail(ProtocolError::invalid("HOME directory is not set"));
    AgentEnvironment environment{*home, std::nullopt, std::nullopt};
    if (const char* path = std::getenv("PATH")) environment.search_path = path;
    // Failing to read the link is not an error here: current_exe stays empty, and resolve_binary()
    // fails later if it has nothing else to use.
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (!error) environment.current_exe = exe;
    return environment;
}

// The order is the explicit path, the copy in ~/.local/bin, then the running executable. An
// explicit path is returned without checking that it exists.
Result<fs::path> AgentEnvironment::resolve_binary(const std::optional<fs::path>& explicit_path) const {
    if (explicit_path) return *explicit_path;
    if (const fs::path local = home_dir / ".local/bin/olto-drive"; regular_file(local)) return local;
    if (current_exe) return *current_exe;
    return fail(ProtocolError::unavailable("resolve current olto-drive binary path"));
}

bool AgentEnvironment::is_detected(const AgentSpec& spec) const {
    // An agent without a marker is reported as not detected even if its executable could be found.
    // With one, the marker in the home directory settles it before any directory is searched.
    if (!spec.detection_marker) return false;
    if (present(home_dir / *spec.detection_marker)) return true;
    if (!spec.executable) return false;
    for (const fs::path& directory : search_directories(*this))
        if (executable_file(directory / *spec.executable)) return true;
    return false;
}

nlohmann::json AgentEnvironment::inspect_agent(const AgentSpec& spec, const fs::path& workspace) const {
    const fs::path config = config_path(spec);
    // Empty means no server entry was found; an engaged but empty list means there is an entry
    // without usable arguments. "connected" depends on that difference.
    std::optional<std::vector<std::string>> args;
    if (const auto text = read_file_text(config); text && quenlatch_protocol::utf8::is_valid(*text) && !blank(*text)) {
        if (spec.config_kind == AgentConfigKind::CodexToml) {
            if (auto read = codex::configured_args(*text)) args = *read;
        } else if (auto root = parse_json_lenient(*text); root && root->is_object()) {
            const auto map = root->find(std::string(server_map_key(spec.config_kind)));
            if (map != root->end() && map->is_object() && map->contains(std::string(kServerName))) {
                const nlohmann::json& entry = (*map)[std::string(kServerName)];
                // The OpenCode format keeps program and arguments together in "command". The extra
                // leading program name does no harm, since the flags are searched for by name.
                const char* member = spec.config_kind == AgentConfigKind::OpencodeJson ? "command" : "args";
                // Engaged before the entry's shape is checked, so an entry like {"args": 5} still
                // counts as connected, with a null profile.
                args.emplace();
                // contains() has to come before entry[member]: on a const json object, indexing a
                // missing key is undefined behaviour.
                if (entry.is_object() && entry.contains(member) && entry[member].is_array())
                    for (const auto& element : entry[member])
                        if (element.is_string()) args->push_back(element.get<std::string>());
            }
        }
    }
    nlohmann::json status = {{"id", spec.id},
                             {"name", spec.name},
                             {"category", spec.category},
                             {"config_path", clean_path(config)},
                             {"detected", is_detected(spec)},
                             {"connected", args.has_value()},
                             {"profile", nullptr},
                             {"configured_workspace", nullptr},
                             {"workspace_matches", false}};
    if (args) {
        if (auto profile = extract_flag_value(*args, {"--grant-profile"})) status["profile"] = *profile;
        if (auto configured = extract_flag_value(*args, {"--workspace", "-w"})) {
            status["configured_workspace"] = *configured;
            // Both sides are normalised, so a configured symbolic link to the workspace matches
            // it. A relative path is resolved against this process's current directory.
            status["workspace_matches"] = normalised(*configured) == normalised(workspace);
        }
    }
    const fs::path skills = skill_dir(spec);
    // Both skill files must be there; one alone reports false.
    status["skills_installed"] = regular_file(skills / "olto-drive-workspace/SKILL.md") &&
                                 regular_file(skills / "olto-drive-handoff/SKILL.md");
    return status;
}

Result<nlohmann::json> AgentEnvironment::list(const fs::path& workspace, const std::optional<fs::path>& binary) const {
    QL_TRY(const fs::path resolved, resolve_binary(binary));
    nlohmann::json agents = nlohmann::json::array();
    // The result has one element per entry of kAgentSpecs, in table order, whether or not that
    // agent is detected.
    for (const AgentSpec& spec : kAgentSpecs) agents.push_back(inspect_agent(spec, workspace));
    return nlohmann::json{{"workspace_path", quenlatch_protocol::utf8::lossy(workspace.string())},
                          {"binary_path", quenlatch_protocol::utf8::lossy(resolved.string())},
                          {"protected_rules", kProtectedRules},
                          {"agents", std::move(agents)}};
}

}  // namespace olto_drive::agents
