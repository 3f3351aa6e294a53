#pragma once

// The connection of one `mcp` process: its agent, grant, box allow-list and
// tool catalogue, fixed at start and only read afterwards, and the 21 tool
// bodies, each one or a few daemon requests.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/session/session.hpp"
#include "mcp/tools/arguments.hpp"
#include "mcp/tools/daemon_link.hpp"
#include "mcp/tools/render.hpp"
#include "protocol/records/actor.hpp"
#include "protocol/records/grant.hpp"

namespace olto_drive::mcp {

class LocalMcp;

struct ToolSpec {
    std::string_view name;
    std::string_view description;
    const RecordSpec* record;  // none for a tool without arguments
    ToolOutcome (LocalMcp::*body)(const Arguments&);
};

// The catalogue, in registration order.
std::span<const ToolSpec> tool_catalogue();

struct BoxSettings {
    std::optional<std::set<std::string>> allowed_tools;  // absent: every tool
    std::optional<std::string> template_id;
    std::string box_name = "<box>";
};

class LocalMcp final : public ToolHost {
public:
    LocalMcp(DaemonLink& daemon, std::string agent, quenlatch_protocol::Grant grant, BoxSettings box);

    const std::string& agent() const { return agent_; }
    const quenlatch_protocol::Grant& grant() const { return grant_; }
    quenlatch_protocol::Actor actor(std::string_view label) const;
    // The daemon's workspace status; any failure as the internal error.
    std::expected<quenlatch_protocol::WorkspaceStatus, RpcError> status();
    // Error tool results of the two gates, when they refuse.
    std::optional<nlohmann::json> check_tool_allowed(std::string_view tool) const;
    std::optional<nlohmann::json> check_direct_write(std::span<const std::string> paths) const;
    // The part of the write gate that looks at the paths alone (the instruct
    // right, the memory profile's folders); staging runs it too.
    std::optional<nlohmann::json> check_path_scope(std::span<const std::string> paths) const;
    // The connection's grant narrowed by the grant the workspace keeps for the
    // agent now, as commits are; a grant without rights when it keeps none.
    quenlatch_protocol::Result<quenlatch_protocol::Grant> effective_grant();

    std::string instructions() const override;
    nlohmann::json list_tools() const override;
    ToolOutcome call_tool(const std::string& name, const nlohmann::json& arguments) override;

    // Reading tools.
    ToolOutcome workspace_status(const Arguments&);
    ToolOutcome workspace_list(const Arguments&);
    ToolOutcome workspace_read(const Arguments&);
    ToolOutcome workspace_diff(const Arguments&);
    ToolOutcome workspace_history(const Arguments&);
    ToolOutcome workspace_stage_review(const Arguments&);
    // Memory, brief and hosted status.
    ToolOutcome memory_save(const Arguments&);
    ToolOutcome memory_recall(const Arguments&);
    ToolOutcome workspace_brief(const Arguments&);
    ToolOutcome hosted_status(const Arguments&);
    // Writing tools.
    ToolOutcome workspace_mkdir(const Arguments&);
    ToolOutcome workspace_delete(const Arguments&);
    ToolOutcome workspace_move(const Arguments&);
    ToolOutcome workspace_stage(const Arguments&);
    ToolOutcome workspace_publish(const Arguments&);
    ToolOutcome workspace_backup(const Arguments&);
    // Conflicts and handoffs.
    ToolOutcome workspace_conflicts(const Arguments&);
    ToolOutcome workspace_conflict_inspect(const Arguments&);
    ToolOutcome workspace_resolve(const Arguments&);
    ToolOutcome workspace_handoff(const Arguments&);
    ToolOutcome workspace_handoffs(const Arguments&);

    quenlatch_protocol::Result<quenlatch_protocol::Response> daemon(quenlatch_protocol::Command command) {
        return daemon_.request(std::move(command));
    }
    const std::filesystem::path& workspace() const { return daemon_.workspace(); }

private:
    // One commit of one operation at the head, under the connection's grant.
    ToolOutcome commit_one(std::string_view label, const std::optional<std::string>& operation_id,
                           quenlatch_protocol::Operation operation);

    DaemonLink& daemon_;
    std::string agent_;
    quenlatch_protocol::Grant grant_;
    BoxSettings box_;
    std::vector<const ToolSpec*> enabled_;  // sorted by name
};

// A fresh version-4 UUID, or the internal error.
std::expected<std::string, RpcError> fresh_operation_id();

}  // namespace olto_drive::mcp
