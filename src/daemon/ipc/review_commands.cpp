/*
 * Answers conflict, staging and handoff requests by calling the workspace and moving what it
 * returns into a reply. QL_TRY leaves a handler at its first failed store call, so the failure is
 * returned and no reply is built. Several handlers move fields out of the request they are given,
 * so a request must not be run a second time.
 */
#include "daemon/ipc/review_commands.hpp"

#include <utility>

namespace quenlatch_daemon::ipc::review {

namespace reply = quenlatch_protocol::reply;

namespace {

// `handoffs` without a limit lists this many.
constexpr std::uint64_t kDefaultHandoffLimit = 50;

}  // namespace

Result<Response> run(Workspace& workspace, cmd::Conflicts&) {
    QL_TRY(auto conflicts, workspace.conflicts());
    return Response(reply::Conflicts{std::move(conflicts)});
}

Result<Response> run(Workspace& workspace, cmd::ConflictInspect& request) {
    QL_TRY(auto conflict, workspace.conflict(request.conflict_id));
    return Response(reply::ConflictDetail{std::move(conflict)});
}

Result<Response> run(Workspace& workspace, cmd::Resolve& request) {
    QL_TRY(auto receipt, workspace.resolve(request.conflict_id, std::move(request.request), request.grant));
    return Response(reply::Receipt{std::move(receipt)});
}

Result<Response> run(Workspace& workspace, cmd::RetryMemory& request) {
    QL_TRY(auto receipt,
           workspace.retry_compatible_memory(std::move(request.request), request.grant, request.previous_conflict));
    return Response(reply::Receipt{std::move(receipt)});
}

Result<Response> run(Workspace& workspace, cmd::Stage& request) {
    // Takes no grant and leaves the request body unmoved; a grant first comes in when the
    // candidate is published.
    QL_TRY(auto staged_id, workspace.stage(request.request));
    return Response(reply::Text{std::move(staged_id)});
}

Result<Response> run(Workspace& workspace, cmd::StageList&) {
    QL_TRY(auto summaries, workspace.staged_list());
    return Response(reply::StagedList{std::move(summaries)});
}

// The staged candidate stays stored whether or not its commit succeeds.
Result<Response> run(Workspace& workspace, cmd::PublishStage& request) {
    // Loaded before anything is committed, so a failed lookup ends the request without using the
    // grant.
    QL_TRY(auto staged, workspace.staged(request.staged_id));
    QL_TRY(auto receipt, workspace.commit(std::move(staged), request.grant));
    return Response(reply::Receipt{std::move(receipt)});
}

Result<Response> run(Workspace& workspace, cmd::Handoff& request) {
    // The three texts are moved out of the request; the two revisions are passed as they stand.
    QL_TRY(auto handoff,
           workspace.create_handoff(std::move(request.objective), request.base_revision, request.result_revision,
                                    std::move(request.validation), std::move(request.next_action)));
    return Response(reply::Handoff{std::move(handoff)});
}

Result<Response> run(Workspace& workspace, cmd::Handoffs& request) {
    // Only a missing limit becomes 50: value_or tests for presence, so an explicit 0 reaches the
    // store as 0.
    QL_TRY(auto handoffs, workspace.handoffs(request.id, request.limit.value_or(kDefaultHandoffLimit)));
    return Response(reply::Handoffs{std::move(handoffs)});
}

}  // namespace quenlatch_daemon::ipc::review
