#pragma once

#include "cli/run/context.hpp"
#include "protocol/daemon/command.hpp"
#include "protocol/daemon/response.hpp"

namespace olto_drive {

// One request through the run's daemon client (every request of a run on
// its one connection), carried to its end; an error comes back with its
// display text as the message.
quenlatch_protocol::Result<quenlatch_protocol::Response> request(RunContext& context,
                                                                 quenlatch_protocol::Command command);

}  // namespace olto_drive
