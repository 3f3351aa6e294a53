#include "mcp/serve.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "protocol/utf8.hpp"
#include "store/boxes/manifest.hpp"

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
    // A manifest that does not read counts as none.
    const auto manifest = quenlatch_store::box_templates::load_box_manifest(workspace);
    if (!manifest || !*manifest || (*manifest)->mcp_tools.empty()) return box;
    box.allowed_tools = std::set<std::string>((*manifest)->mcp_tools.begin(), (*manifest)->mcp_tools.end());
    box.template_id = (*manifest)->template_id;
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
