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

}  // namespace

std::optional<ProtocolError> shortfall(const HostedPushReport& report) {
    if (report.refused.empty()) return std::nullopt;
    return ProtocolError::conflict("the hosted drive refused " + counted(report.refused.size()) +
                                   " of this workspace: " + reasons(report.refused));
}

std::optional<ProtocolError> shortfall(const HostedPullReport& report) {
    std::optional<ProtocolError> diverged;
    if (!report.diverged.empty())
        diverged = ProtocolError::conflict("this workspace and the hosted drive have diverged: " +
                                           reasons(report.diverged));
    std::optional<ProtocolError> refused;
    if (!report.refused.empty())
        refused = ProtocolError::conflict("this workspace refused " + counted(report.refused.size()) +
                                          " of the hosted drive: " + reasons(report.refused));
    return joined(std::move(diverged), std::move(refused));
}

std::optional<ProtocolError> shortfall(const HostedSyncReport& report) {
    return joined(shortfall(report.push), shortfall(report.pull));
}

}  // namespace quenlatch_daemon::sync
