#include "hosted/sync/shortfall.hpp"

#include <string>
#include <vector>

namespace quenlatch_daemon::sync {

namespace {

using quenlatch_protocol::ProtocolError;

template <class Listed>
std::string reasons(const std::vector<Listed>& listed) {
    std::string text;
    for (std::size_t i = 0; i < listed.size(); ++i) text += (i ? "; " : "") + listed[i].reason;
    return text;
}

std::string counted(std::size_t count) { return std::to_string(count) + (count == 1 ? " revision" : " revisions"); }

std::optional<ProtocolError> joined(std::optional<ProtocolError> first, std::optional<ProtocolError> second) {
    if (!first) return second;
    if (!second) return first;
    return ProtocolError::conflict(first->message() + "; " + second->message());
}

std::optional<ProtocolError> refused_by_drive(const std::vector<RefusedRevision>& refused) {
    if (refused.empty()) return std::nullopt;
    return ProtocolError::conflict("the hosted drive refused " + counted(refused.size()) +
                                   " of this workspace: " + reasons(refused));
}

std::optional<ProtocolError> held_otherwise(const std::vector<DivergedRevision>& diverged,
                                            const std::vector<RefusedRevision>& refused) {
    std::optional<ProtocolError> divergence;
    if (!diverged.empty())
        divergence =
            ProtocolError::conflict("this workspace and the hosted drive have diverged: " + reasons(diverged));
    std::optional<ProtocolError> refusal;
    if (!refused.empty())
        refusal = ProtocolError::conflict("this workspace refused " + counted(refused.size()) +
                                          " of the hosted drive: " + reasons(refused));
    return joined(std::move(divergence), std::move(refusal));
}

}  // namespace

std::optional<ProtocolError> shortfall(const HostedPushReport& report) { return refused_by_drive(report.refused); }

std::optional<ProtocolError> shortfall(const HostedPullReport& report) {
    return held_otherwise(report.diverged, report.refused);
}

std::optional<ProtocolError> shortfall(const HostedSyncReport& report) {
    return joined(shortfall(report.push), shortfall(report.pull));
}

void note_last_error(remote::HostedSyncState& state, const std::optional<ProtocolError>& failure) {
    const auto unsettled =
        joined(refused_by_drive(state.refused_by_drive), held_otherwise(state.diverged, state.refused_here));
    const auto noted = joined(failure, unsettled);
    state.last_error = noted ? std::optional(noted->message()) : std::nullopt;
}

}  // namespace quenlatch_daemon::sync
