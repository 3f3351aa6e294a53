/*
 * Puts the unsettled revisions of a report or of the saved state into words, as one conflict error
 * or none. Three tellers each handle one kind of list and return nothing for an empty one; joined
 * then chains their results. The shortfall overloads give one error for a whole report,
 * open_entries gives one per revision using the same tellers, and note_last_error applies them to
 * the saved state.
 */
#include "hosted/sync/shortfall.hpp"

#include <string>
#include <vector>

namespace quenlatch_daemon::sync {

namespace {

using quenlatch_protocol::ProtocolError;

template <class Listed>
std::string reasons(const std::vector<Listed>& listed) {
    std::string text;
    // The separator goes before each reason but the first: "a" and "b" give "a; b".
    for (std::size_t i = 0; i < listed.size(); ++i) text += (i ? "; " : "") + listed[i].reason;
    return text;
}

std::string counted(std::size_t count) { return std::to_string(count) + (count == 1 ? " revision" : " revisions"); }

// A lone error passes through unchanged, so it keeps its own kind; two become a conflict with both
// messages, the first one leading.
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

std::optional<ProtocolError> held_otherwise(const std::vector<DivergedRevision>& diverged) {
    if (diverged.empty()) return std::nullopt;
    return ProtocolError::conflict("this workspace and the hosted drive have diverged: " + reasons(diverged));
}

std::optional<ProtocolError> refused_here(const std::vector<RefusedRevision>& refused) {
    if (refused.empty()) return std::nullopt;
    return ProtocolError::conflict("this workspace refused " + counted(refused.size()) +
                                   " of the hosted drive: " + reasons(refused));
}

// Each entry of `listed` as `told` tells it alone.
template <class Listed, class Told>
void each_alone(const std::vector<Listed>& listed, Told told, std::vector<OpenEntry>& entries) {
    // The dereference relies on `told` returning an error for any list that is not empty, which
    // holds for the three tellers above. A new teller has to keep to that.
    for (const auto& entry : listed) entries.push_back({entry.operation_id, *told(std::vector<Listed>{entry})});
}

}  // namespace

// A push cannot deliver this workspace's revisions under an operation id
// the drive holds otherwise either.
std::optional<ProtocolError> shortfall(const HostedPushReport& report) {
    return joined(refused_by_drive(report.refused), held_otherwise(report.diverged));
}

std::optional<ProtocolError> shortfall(const HostedPullReport& report) {
    return joined(held_otherwise(report.diverged), refused_here(report.refused));
}

// The divergences both halves list are told once, with the pull's.
std::optional<ProtocolError> shortfall(const HostedSyncReport& report) {
    return joined(refused_by_drive(report.push.refused), shortfall(report.pull));
}

std::vector<OpenEntry> open_entries(const HostedPushReport& report) {
    std::vector<OpenEntry> entries;
    each_alone(report.refused, refused_by_drive, entries);
    each_alone(report.diverged, held_otherwise, entries);
    return entries;
}

std::vector<OpenEntry> open_entries(const HostedPullReport& report) {
    std::vector<OpenEntry> entries;
    each_alone(report.diverged, held_otherwise, entries);
    each_alone(report.refused, refused_here, entries);
    return entries;
}

// The failure comes first, then what is unsettled, as in "timeout; the hosted drive refused 1
// revision of this workspace: ...". With neither, last_error is cleared, so an old message does
// not outlive its cause.
void note_last_error(remote::HostedSyncState& state, const std::optional<ProtocolError>& failure) {
    const auto unsettled = joined(refused_by_drive(state.refused_by_drive),
                                  joined(held_otherwise(state.diverged), refused_here(state.refused_here)));
    const auto noted = joined(failure, unsettled);
    state.last_error = noted ? std::optional(noted->message()) : std::nullopt;
}

}  // namespace quenlatch_daemon::sync
