#include "cli/run/request.hpp"


namespace olto_drive {

quenlatch_protocol::Result<quenlatch_protocol::Response> request(RunContext& context,
                                                                 quenlatch_protocol::Command command) {
    auto response = context.client.request(std::move(command));
    if (!response) return quenlatch_protocol::fail(shown(response.error()));
    return response;
}

quenlatch_protocol::Result<void> pipeline(
    RunContext& context,
    const std::function<quenlatch_protocol::Result<std::optional<quenlatch_protocol::Command>>()>& next,
    const std::function<quenlatch_protocol::Result<void>(quenlatch_protocol::Response)>& take) {
    auto finished = context.client.pipeline(next, take);
    if (!finished) return quenlatch_protocol::fail(shown(finished.error()));
    return finished;
}

}  // namespace olto_drive
