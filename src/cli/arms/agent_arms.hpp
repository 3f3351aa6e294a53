#pragma once

// The arms for coding agents: `mcp`, this process as one agent's MCP server,
// and `agents`, which writes that server into the agents' own configuration.

#include "cli/grammar/values.hpp"
#include "cli/run/context.hpp"

namespace olto_drive {

// Serves MCP on standard input and output; prints nothing of its own.
ArmResult arm(RunContext& context, cli::Commands::Mcp command);
// Prints {"data": ..., "ok": true}; reaches neither the daemon nor the workspace.
ArmResult arm(RunContext& context, cli::Commands::Agents command);

}  // namespace olto_drive
