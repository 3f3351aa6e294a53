#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli/run/context.hpp"
#include "protocol/daemon/command.hpp"
#include "protocol/daemon/response.hpp"

namespace olto_drive {

// One request through the run's daemon client (every request of a run on
// its one connection), carried to its end; an error comes back with its
// display text as the message.
quenlatch_protocol::Result<quenlatch_protocol::Response> request(RunContext& context,
                                                                 quenlatch_protocol::Command command);

// `request` for a reply printed whole: the document `print_response` gives,
// as the daemon laid it out when the command asked it to, printed here as it
// arrives (the document answered is empty). What was printed before a
// failure stays printed; the failure is the command's.
quenlatch_protocol::Result<std::string> request_printed(RunContext& context, quenlatch_protocol::Command command);

// Requests sent one ahead of their replies (the daemon client's pipeline),
// an error shown as `request` shows it.
quenlatch_protocol::Result<void> pipeline(
    RunContext& context,
    const std::function<quenlatch_protocol::Result<std::optional<quenlatch_protocol::Command>>()>& next,
    const std::function<quenlatch_protocol::Result<void>(quenlatch_protocol::Response)>& take);

}  // namespace olto_drive
