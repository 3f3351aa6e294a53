#pragma once

// The daemon's maintenance requests: garbage collection (with the bucket
// step when asked) and the doctor report, as JSON or as one line of text.

#include "protocol/daemon/command.hpp"
#include "protocol/daemon/response.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_daemon::ipc {

using quenlatch_protocol::Result;

Result<quenlatch_protocol::Response> run(quenlatch_store::sqlite::Workspace& workspace,
                                         quenlatch_protocol::cmd::Gc& request);
Result<quenlatch_protocol::Response> run(quenlatch_store::sqlite::Workspace& workspace,
                                         quenlatch_protocol::cmd::Doctor& request);
Result<quenlatch_protocol::Response> run(quenlatch_store::sqlite::Workspace& workspace,
                                         quenlatch_protocol::cmd::DoctorReport& request);

// "ok=true schema=1 provider=… authority=Local head=…", without the warnings.
std::string doctor_text(const quenlatch_protocol::DoctorReport& report);

}  // namespace quenlatch_daemon::ipc
