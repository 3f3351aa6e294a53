// Writing and removing this program's server entry in an agent's own
// configuration file: a splice of the file's text (comments and layout kept),
// written through a temporary sibling and a rename, and refused when the
// file changed since it was read.

#include <sys/stat.h>

#include "crypto/keys/key_files.hpp"
#include "crypto/secure.hpp"
#include "mcp/agents/agent_environment.hpp"
#include "mcp/agents/codex_toml.hpp"
#include "mcp/agents/jsonc_edit.hpp"
#include "protocol/records/grant.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive::agents {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

ProtocolError failure(std::string message) { return ProtocolError::invalid(std::move(message)); }

// The file's text when it is a regular file; none when it is missing or something else.
Result<std::optional<std::string>> read_config(const fs::path& path, std::string_view what) {
    // The error_code overload makes a failed lookup count as "no file" instead of throwing.
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::optional<std::string>();
    // From here on the file exists, so failing to read it, or finding invalid UTF-8, is an error
    // and not an absent file; otherwise connect would take it for empty and build a new text over
    // it.
    auto text = read_file_text(path);
    if (!text || !quenlatch_protocol::utf8::is_valid(*text))
        return fail(failure("read " + std::string(what) + " " + path.string()));
    return text;
}

// Builds the server object in the shape each JSON format uses. OpenCode takes program and
// arguments as one array, so command /x with argument a becomes ["/x", "a"]; the others keep them
// apart and differ in the extra members.
nlohmann::json json_entry(AgentConfigKind kind, const std::string& command, const std::vector<std::string>& args) {
    switch (kind) {
        case AgentConfigKind::OpencodeJson: {
            nlohmann::json line = nlohmann::json::array({command});
            for (const std::string& arg : args) line.push_back(arg);
            return {{"command", std::move(line)}, {"enabled", true}, {"type", "local"}};
        }
        case AgentConfigKind::ZedJson:
            return {{"args", args}, {"command", command}, {"env", nlohmann::json::object()}, {"source", "custom"}};
        case AgentConfigKind::VscodeJson: return {{"args", args}, {"command", command}, {"type", "stdio"}};
        default: return {{"args", args}, {"command", command}};
    }
}

// Builds a grant purely to learn whether the profile is accepted, then discards it.
Result<void> valid_profile(std::string principal, std::string_view profile) {
    auto grant = quenlatch_protocol::Grant::from_profile(std::move(principal), profile);
    if (!grant) return fail(failure(grant.error().to_string()));
    return {};
}

}  // namespace

// Writes the bytes to a temporary file beside the target, compares the target with the text the
// edit came from, and then commits. Comparing after the temporary file is written means that a
// change made during that write is still noticed. Pass none as expected when there was no file to
// read.
Result<void> atomic_write(const fs::path& target, std::string_view bytes, const std::optional<std::string>& expected) {
    const fs::path parent = target.parent_path();
    // A bare file name has no directory in which to create the temporary sibling.
    if (parent.empty()) return fail(failure("config path has no parent directory: " + target.string()));
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return fail(failure("create directory " + parent.string() + ": " + error.message()));
    // An agent's file keeps its mode; a new one is the owner's alone, as
    // agents keep their own secrets beside our entry.
    struct stat existing {};
    // The mask drops the file type bits that stat reports together with the mode: 0100644 becomes
    // 0644.
    const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0600;

    std::string name = target.filename().string();
    if (name.empty() || !quenlatch_protocol::utf8::is_valid(name)) name = "config";
    // A random part in the temporary name keeps two writers of the same file from sharing one
    // sibling.
    QL_TRY(const std::string id, quenlatch_crypto::random_uuid());
    QL_TRY(quenlatch_crypto::keys::StagedFile staged,
           quenlatch_crypto::keys::StagedFile::write(target, parent / ("." + name + ".olto-drive-tmp-" + id), bytes,
                                                     mode));
    // The file must still hold what the edit was made from: an agent that
    // changed it in the meantime keeps its change.
    if (read_file_text(target) != expected) return fail(failure(target.string() + " changed since it was read; not replaced"));
    return staged.commit();
}

// Looks up the agent, checks the profile and resolves the program before the configuration is
// read, so a bad argument fails with the file untouched. The edit itself happens in memory, and
// the returned status comes from inspecting the agent afterwards.
Result<nlohmann::json> AgentEnvironment::connect(std::string_view id, const fs::path& workspace,
                                                 std::string_view profile,
                                                 const std::optional<fs::path>& binary) const {
    const auto spec = find_spec(id);
    if (!spec) return fail(failure(spec.error()));
    QL_CHECK(valid_profile(std::string((*spec)->id), profile));
    QL_TRY(const fs::path program, resolve_binary(binary));
    const std::string command = quenlatch_protocol::utf8::lossy(program.string());
    const auto args = mcp_args(quenlatch_protocol::utf8::lossy(workspace.string()), (*spec)->id, profile);
    const fs::path path = config_path(**spec);
    const bool codex = (*spec)->config_kind == AgentConfigKind::CodexToml;
    QL_TRY(const auto current, read_config(path, codex ? "Codex config" : "agent config"));
    // The editors take a missing file as empty text. current keeps the difference, and it is
    // current that goes to atomic_write as the expected content.
    const std::string before = current.value_or("");
    auto edited = codex ? codex::upsert_entry(before, command, args)
                        : upsert_json_entry(before, server_map_key((*spec)->config_kind),
                                            json_entry((*spec)->config_kind, command, args));
    if (!edited)
        return fail(failure((codex ? "parse TOML config " : "parse JSON config ") + path.string() + ": " + edited.error()));
    // Text that did not change is not written again, so connecting twice with the same settings
    // leaves the file alone. A missing file is written in either case.
    if (*edited != before || !current) QL_CHECK(atomic_write(path, *edited, current));
    return inspect_agent(**spec, workspace);
}

Result<nlohmann::json> AgentEnvironment::connect_all(const fs::path& workspace, std::string_view profile,
                                                     const std::optional<fs::path>& binary) const {
    QL_CHECK(valid_profile("agent", profile));
    nlohmann::json connected = nlohmann::json::array();
    nlohmann::json skipped = nlohmann::json::array();
    for (const AgentSpec& spec : kAgentSpecs) {
        if (!is_detected(spec)) {
            skipped.push_back(spec.id);
            continue;
        }
        // The first failure ends the loop and is returned; entries already written for earlier
        // agents stay in place.
        QL_TRY(nlohmann::json status, connect(spec.id, workspace, profile, binary));
        connected.push_back(std::move(status));
    }
    return nlohmann::json{{"connected", std::move(connected)}, {"skipped", std::move(skipped)}};
}

// A missing file or an absent entry is not an error: nothing is written and the current status is
// returned, so the call can be repeated.
Result<nlohmann::json> AgentEnvironment::disconnect(std::string_view id, const fs::path& workspace) const {
    const auto spec = find_spec(id);
    if (!spec) return fail(failure(spec.error()));
    const fs::path path = config_path(**spec);
    const bool codex = (*spec)->config_kind == AgentConfigKind::CodexToml;
    QL_TRY(const auto current, read_config(path, codex ? "Codex config" : "agent config"));
    if (current) {
        auto edited = codex ? codex::remove_entry(*current)
                            : remove_json_entry(*current, server_map_key((*spec)->config_kind));
        if (!edited)
            return fail(
                failure((codex ? "parse TOML config " : "parse JSON config ") + path.string() + ": " + edited.error()));
        // Two layers are unwrapped here: the error case was handled above, and an empty optional
        // means the entry was not there.
        if (*edited) QL_CHECK(atomic_write(path, **edited, current));
    }
    return inspect_agent(**spec, workspace);
}

}  // namespace olto_drive::agents
