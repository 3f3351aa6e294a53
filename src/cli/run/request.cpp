#include "cli/run/request.hpp"


namespace olto_drive {

quenlatch_protocol::Result<quenlatch_protocol::Response> request(RunContext& context,
                                                                 quenlatch_protocol::Command command) {
    auto response = context.client.request(std::move(command));
    if (!response) return quenlatch_protocol::fail(shown(response.error()));
    return response;
}

}  // namespace olto_drive
