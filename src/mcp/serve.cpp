#include "mcp/serve.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "mcp/agents/agent_environment.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive::mcp {

namespace qp = quenlatch_protocol;
namespace fs = std::filesystem;

namespace {

std::string box_name(const fs::path& workspace) {
    if (const char* variable = std::getenv("OLTO_DRIVE_BOX")) {
        const std::string_view value(variable);
        if (qp::utf8::is_valid(value)) {
            const std::string_view trimmed = qp::utf8::trim_white_space(value);
            if (!trimmed.empty()) return std::string(trimmed);
        }
    }
    const fs::path parent = workspace.parent_path().filename();
    if (workspace.filename() == "workspace" && !parent.empty() && parent != ".quenlatch" &&
        qp::utf8::is_valid(parent.string()))
        return parent.string();
    return "<box>";
}

}  // namespace

BoxSettings box_settings(const fs::path& workspace) {
    BoxSettings box;
    box.box_name = box_name(workspace);
    const fs::path manifest = workspace / "box-manifest.json";
    std::error_code error;
    if (!fs::is_regular_file(manifest, error)) return box;
    const auto text = agents::read_file_text(manifest);
    if (!text) return box;
    auto value = qp::json::parse_value(*text);
    if (!value || !value->is_object()) return box;
    const auto tools = value->find("mcp_tools");
    if (tools == value->end() || !tools->is_array()) return box;
    std::set<std::string> allowed;
    for (const auto& tool : *tools)
        if (tool.is_string()) allowed.insert(tool.get<std::string>());
    if (allowed.empty()) return box;
    box.allowed_tools = std::move(allowed);
    const auto template_id = value->find("template_id");
    box.template_id = template_id != value->end() && template_id->is_string() ? template_id->get<std::string>() : "";
    return box;
}

qp::Result<void> serve(fs::path workspace, std::optional<quenlatch_daemon::SecretText> passphrase, std::string agent,
                       std::string grant_profile) {
    BoxSettings box = box_settings(workspace);
    QL_TRY(qp::Grant grant, qp::Grant::from_profile(agent, grant_profile));
    DaemonLink daemon(std::move(workspace), std::move(passphrase));
    // The workspace keeps the agent's grant; it only ever narrows the profile's.
    if (auto seeded = daemon.request(qp::cmd::GrantSeed{grant}))
        if (const auto* kept = std::get_if<qp::reply::Grant>(&*seeded)) grant = kept->value;
    LocalMcp connection(daemon, std::move(agent), std::move(grant), std::move(box));
    // An agent that stops reading ends the session instead of killing the
    // process; the daemon a request starts gets its signals reset.
    std::signal(SIGPIPE, SIG_IGN);
    return run_session(connection, STDIN_FILENO, STDOUT_FILENO, {.server_version = OLTO_DRIVE_VERSION});
}

}  // namespace olto_drive::mcp
