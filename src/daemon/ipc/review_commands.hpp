#pragma once

// The requests that reach held-back and staged commits and handoffs: each is
// one or two store operations, its result wrapped in the matching reply.
// Found by command execution through overloading.

#include "protocol/daemon/command.hpp"
#include "protocol/daemon/response.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_daemon::ipc::review {

namespace cmd = quenlatch_protocol::cmd;
using quenlatch_protocol::Response;
using quenlatch_protocol::Result;
using quenlatch_store::sqlite::Workspace;

Result<Response> run(Workspace& workspace, cmd::Conflicts& request);
Result<Response> run(Workspace& workspace, cmd::ConflictInspect& request);
Result<Response> run(Workspace& workspace, cmd::Resolve& request);
Result<Response> run(Workspace& workspace, cmd::RetryMemory& request);
Result<Response> run(Workspace& workspace, cmd::Stage& request);
Result<Response> run(Workspace& workspace, cmd::StageList& request);
Result<Response> run(Workspace& workspace, cmd::PublishStage& request);
Result<Response> run(Workspace& workspace, cmd::Handoff& request);
Result<Response> run(Workspace& workspace, cmd::Handoffs& request);

}  // namespace quenlatch_daemon::ipc::review

namespace quenlatch_daemon::ipc {
using review::run;
}  // namespace quenlatch_daemon::ipc
