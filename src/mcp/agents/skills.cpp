// Installing the two skill documents into the agents' skill folders, and the
// guidance an agent without built-in support is given to paste.

#include <set>

#include "mcp/agents/agent_environment.hpp"
#include "mcp/agents/skill_texts.hpp"
#include "protocol/records/grant.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive::agents {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

// With an id, only that agent's folder is a target, and an id find_spec refuses ends the call with
// its error. Without one, each detected agent adds its folder. The targets go into a set, so
// agents that share a folder get each document written and listed once.
Result<nlohmann::json> AgentEnvironment::skills_install(const std::optional<std::string>& id) const {
    std::set<fs::path> directories;
    if (id) {
        const auto spec = find_spec(*id);
        if (!spec) return fail(ProtocolError::invalid(spec.error()));
        directories.insert(skill_dir(**spec));
    } else {
        for (const AgentSpec& spec : kAgentSpecs)
            if (is_detected(spec)) directories.insert(skill_dir(spec));
        // The shared .agents folder is added when it exists and also when no agent was detected,
        // so an install without an id has at least one target. The error code keeps a failed
        // existence check from throwing; it then counts as not there.
        std::error_code error;
        if (directories.empty() || fs::exists(home_dir / ".agents", error))
            directories.insert(home_dir / ".agents/skills");
    }
    nlohmann::json installed = nlohmann::json::array();
    for (const fs::path& directory : directories) {
        for (const auto& [name, text] : {std::pair{"olto-drive-workspace/SKILL.md", kWorkspaceSkill},
                                         std::pair{"olto-drive-handoff/SKILL.md", kHandoffSkill}}) {
            const fs::path target = directory / name;
            // Replaced whatever it holds: the documents are the program's own.
            QL_CHECK(atomic_write(target, text, read_file_text(target)));
            installed.push_back(quenlatch_protocol::utf8::lossy(target.string()));
        }
    }
    return nlohmann::json{{"installed_paths", std::move(installed)}};
}

Result<nlohmann::json> AgentEnvironment::snippet(const fs::path& workspace, std::string_view profile,
                                                 const std::optional<fs::path>& binary) const {
    // The grant built here is dropped: the call only tests the profile, so an unknown one fails
    // before the binary is looked up.
    if (auto grant = quenlatch_protocol::Grant::from_profile("agent", profile); !grant)
        return fail(ProtocolError::invalid(grant.error().to_string()));
    QL_TRY(const fs::path program, resolve_binary(binary));
    const std::string workspace_text = quenlatch_protocol::utf8::lossy(workspace.string());
    const nlohmann::json config = {
        {"mcpServers",
         {{"olto-drive",
           {{"args", mcp_args(workspace_text, "custom-agent", profile)},
            {"command", quenlatch_protocol::utf8::lossy(program.string())}}}}}};
    std::string agents_md(kAgentsMdTemplate);
    // Only the first "{}" is replaced. A template without one would make find return npos and
    // replace throw std::out_of_range.
    agents_md.replace(agents_md.find("{}"), 2, workspace_text);
    return nlohmann::json{{"agents_md", std::move(agents_md)}, {"mcp_json", config.dump(2, ' ', false)}};
}

}  // namespace olto_drive::agents
