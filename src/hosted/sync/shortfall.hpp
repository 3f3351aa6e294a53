#pragma once

// What keeps a push, a pull or a sync that ran to its end from being a
// success: revisions one side refused, and revisions this workspace holds
// otherwise than the drive under the same operation id.

#include <optional>

#include "hosted/sync/reports.hpp"

namespace quenlatch_daemon::sync {

std::optional<quenlatch_protocol::ProtocolError> shortfall(const HostedPushReport& report);
std::optional<quenlatch_protocol::ProtocolError> shortfall(const HostedPullReport& report);
std::optional<quenlatch_protocol::ProtocolError> shortfall(const HostedSyncReport& report);

}  // namespace quenlatch_daemon::sync
