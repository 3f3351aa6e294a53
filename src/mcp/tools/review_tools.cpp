// Conflicts and handoffs: listing and inspecting held-back commits, resolving
// one with merged content, and recording and reading hand-overs.

#include "mcp/tools/local_mcp.hpp"

namespace olto_drive::mcp {

namespace qp = quenlatch_protocol;

ToolOutcome LocalMcp::workspace_conflicts(const Arguments&) { return result(daemon(qp::cmd::Conflicts{})); }

ToolOutcome LocalMcp::workspace_conflict_inspect(const Arguments& args) {
    return result(daemon(qp::cmd::ConflictInspect{args.text("conflict_id")}));
}

ToolOutcome LocalMcp::workspace_resolve(const Arguments& args) {
    auto head = status();
    if (!head) return std::unexpected(head.error());
    qp::CommitRequest request;
    request.base_revision = head->head_revision;
    request.operation_id = args.text("operation_id");
    request.actor = actor("resolve conflict");
    const std::string content = args.text("content");
    request.operations.push_back(qp::op::Write{args.text("path"), qp::Bytes(content.begin(), content.end()), 420});
    return result(daemon(qp::cmd::Resolve{args.text("conflict_id"), std::move(request), grant()}));
}

// A hand-over is a durable record of the workspace: recording one takes the
// write right, as the workspace keeps it for this agent now.
ToolOutcome LocalMcp::workspace_handoff(const Arguments& args) {
    auto effective = effective_grant();
    if (!effective) return protocol_failure(effective.error());
    if (!effective->write) return error_result("write grant required");
    auto head = status();
    if (!head) return std::unexpected(head.error());
    return result(daemon(qp::cmd::Handoff{args.text("objective"),
                                          args.number("base_revision").value_or(head->head_revision),
                                          args.number("result_revision").value_or(head->head_revision),
                                          args.text("validation"), args.text("next_action")}));
}

ToolOutcome LocalMcp::workspace_handoffs(const Arguments& args) {
    return result(daemon(qp::cmd::Handoffs{args.number("limit"), args.optional_text("id")}));
}

}  // namespace olto_drive::mcp
