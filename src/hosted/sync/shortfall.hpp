#pragma once

// What keeps a push, a pull or a sync that ran to its end from being a
// success: revisions one side refused, and revisions this workspace holds
// otherwise than the drive under the same operation id, as long as they are
// not settled.

#include <optional>
#include <string>
#include <vector>

#include "hosted/remote/sync_state.hpp"
#include "hosted/sync/reports.hpp"

namespace quenlatch_daemon::sync {

std::optional<quenlatch_protocol::ProtocolError> shortfall(const HostedPushReport& report);
std::optional<quenlatch_protocol::ProtocolError> shortfall(const HostedPullReport& report);
std::optional<quenlatch_protocol::ProtocolError> shortfall(const HostedSyncReport& report);

// One revision a report leaves unsettled, told as its shortfall would tell
// it alone; the operation id tells apart revisions refused for one reason.
struct OpenEntry {
    std::string operation_id;
    quenlatch_protocol::ProtocolError told;
};
std::vector<OpenEntry> open_entries(const HostedPushReport& report);
std::vector<OpenEntry> open_entries(const HostedPullReport& report);

// The state's `last_error`: a run's failure, when it failed, and whatever
// is still unsettled, whichever run found it.
void note_last_error(remote::HostedSyncState& state, const std::optional<quenlatch_protocol::ProtocolError>& failure);

}  // namespace quenlatch_daemon::sync
