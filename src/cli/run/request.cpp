/*
 * Carries commands to the daemon through the run's client and shapes what comes back. A failed
 * request passes through one shared step that reports a missing workspace ahead of the daemon's
 * own error. Replies printed as they arrive have a second source of failure, standard output,
 * whose errors skip that step.
 */
#include "cli/run/request.hpp"

#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"

namespace olto_drive {

namespace {

// A request that failed where there is no workspace failed for that reason,
// whatever the daemon's start made of it.
quenlatch_protocol::ProtocolError failure(const RunContext& context, const quenlatch_protocol::ProtocolError& error) {
    if (auto exists = require_workspace(context.workspace); !exists) return exists.error();
    return shown(error);
}

}  // namespace

quenlatch_protocol::Result<quenlatch_protocol::Response> request(RunContext& context,
                                                                 quenlatch_protocol::Command command) {
    auto response = context.client.request(std::move(command));
    if (!response) return quenlatch_protocol::fail(failure(context, response.error()));
    return response;
}

quenlatch_protocol::Result<std::string> request_printed(RunContext& context, quenlatch_protocol::Command command) {
    // An output that fails ends the command with its own error, not the request's.
    std::optional<quenlatch_protocol::ProtocolError> output_failure;
    // Gets the reply piece by piece. A failed write is both returned to the client and kept, so
    // the checks below can tell it from a failed request.
    const auto print = [&](std::string_view piece) {
        auto written = write_standard_output(piece);
        if (!written) output_failure = written.error();
        return written;
    };
    auto printed = context.client.request_printed(std::move(command), print);
    // Tested first: through `failure`, a write error could be replaced by the missing workspace's.
    if (output_failure) return quenlatch_protocol::fail(std::move(*output_failure));
    if (!printed) return quenlatch_protocol::fail(failure(context, printed.error()));
    // Reached only after a complete reply, so output cut short gets no closing line feed.
    QL_CHECK(write_standard_output("\n"));
    return std::string();
}

quenlatch_protocol::Result<void> pipeline(
    RunContext& context,
    const std::function<quenlatch_protocol::Result<std::optional<quenlatch_protocol::Command>>()>& next,
    const std::function<quenlatch_protocol::Result<void>(quenlatch_protocol::Response)>& take) {
    auto finished = context.client.pipeline(next, take);
    if (!finished) return quenlatch_protocol::fail(failure(context, finished.error()));
    return finished;
}

}  // namespace olto_drive
