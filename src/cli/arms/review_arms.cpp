/*
 * Builds commit requests from a checkout's edits or from one local file, and routes each command
 * either to the workspace opened in this process or to the daemon. Staging, inspecting and
 * discarding are done in process; listing conflicts, committing and resolving go to the daemon,
 * whose reply is printed. A checkout is handled in a fixed order: open the workspace, collect the
 * edits, lay the commit arguments over the request, then stage or send it.
 */
#include "cli/arms/review_arms.hpp"

#include <fcntl.h>

#include <cerrno>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "cli/run/request.hpp"
#include "platform/file_descriptor.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive {

namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;
namespace op = quenlatch_protocol::op;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_store::sqlite::Workspace;

namespace {

ArmResult sent(RunContext& context, quenlatch_protocol::Command command) {
    QL_TRY(const auto response, request(context, std::move(command)));
    return print_response(response);
}

// A store or daemon error as the user reads it.
template <class T>
Result<T> shown_result(Result<T> result) {
    if (!result) return fail(shown(result.error()));
    return result;
}

// The workspace opened in this process, without the daemon.
Result<Workspace> open_here(RunContext& context) { return shown_result(context.client.open()); }

// A checkout directory's edits as one request, collected in this process.
Result<CommitRequest> collect(Workspace& workspace, const cli::Path& checkout) {
    QL_TRY(const std::filesystem::path directory, olto_drive::absolute(checkout));
    return shown_result(workspace.collect_checkout(directory));
}

// Failures name the file and the system's reason.
Result<quenlatch_protocol::Bytes> read_whole_file(const std::filesystem::path& file) {
    // Keeps the error's kind and only puts the path in front of its message, so callers can still
    // tell failures apart by kind.
    const auto refused = [&](const ProtocolError& error) {
        return fail(ProtocolError(error.kind(), "read " + quenlatch_protocol::utf8::lossy(file.native()) + ": " +
                                                    error.message()));
    };
    const quenlatch_platform::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return refused(quenlatch_platform::errno_error(errno));
    auto text = quenlatch_platform::read_all(fd.get());
    if (!text) return refused(text.error());
    return quenlatch_protocol::Bytes(text->begin(), text->end());
}

// One write of a local file's bytes on top of the head the daemon reports.
Result<CommitRequest> single_write_on_head(RunContext& context, std::string path, const cli::Path& file,
                                           const cli::CommitArgs& args) {
    // The file is read before the daemon is asked, so an unreadable file costs no request.
    QL_TRY(auto bytes, read_whole_file(file));
    QL_TRY(const auto status, request(context, cmd::Status{}));
    const auto* report = std::get_if<reply::Status>(&status);
    if (report == nullptr) return fail(ProtocolError::invalid("unexpected daemon status response"));
    CommitRequest merged;
    // If the daemon reports head 7, the request is based on 7, and stays so even when the head
    // moves before the request is sent.
    merged.base_revision = report->value.head_revision;
    // An id given by the caller is kept; a new one is made only when none was given.
    if (args.operation_id) {
        merged.operation_id = *args.operation_id;
    } else {
        QL_TRY(merged.operation_id, new_operation_id());
    }
    merged.actor = actor(args);
    QL_TRY(merged.read_dependencies, dependencies(args.dependencies));
    merged.operations.push_back(op::Write{std::move(path), std::move(bytes), kFileMode});
    return merged;
}

}  // namespace

// Staged in this process; no daemon is contacted. A checkout without edits is staged too.
ArmResult arm(RunContext& context, cli::Commands::Stage command) {
    QL_TRY(Workspace workspace, open_here(context));
    QL_TRY(CommitRequest collected, collect(workspace, command.checkout));
    // Applied after collecting, because it changes the collected request, and before staging, so
    // the stored candidate already carries the arguments.
    apply_commit_args(collected, command.commit);
    QL_TRY(const std::string staged_id, shown_result(workspace.stage(collected)));
    nlohmann::json printed;
    // Revisions are printed as decimal text, while the count of operations stays a number.
    printed["base_revision"] = std::to_string(collected.base_revision);
    printed["operations"] = collected.operations.size();
    printed["staged_id"] = staged_id;
    return print_object(printed);
}

// A staged id wins: when it is given, `--checkout` is not looked at. Otherwise the checkout is
// collected and committed in one step, without being staged.
ArmResult arm(RunContext& context, cli::Commands::Publish command) {
    // Only the grant comes from the commit arguments: the staged request is committed as it was staged.
    if (command.staged) return sent(context, cmd::PublishStage{std::move(*command.staged), grant(command.commit)});
    if (!command.checkout) return fail(ProtocolError::invalid("publish needs --checkout DIRECTORY or --staged ID"));
    // The in-process workspace stays open until the daemon has answered.
    QL_TRY(Workspace workspace, open_here(context));
    QL_TRY(CommitRequest collected, collect(workspace, *command.checkout));
    // A checkout without edits ends here with status `unchanged`; no commit is sent to the daemon.
    if (collected.operations.empty()) {
        nlohmann::json unchanged;
        unchanged["base_revision"] = std::to_string(collected.base_revision);
        unchanged["status"] = "unchanged";
        return print_object(unchanged);
    }
    apply_commit_args(collected, command.commit);
    return sent(context, cmd::Commit{std::move(collected), grant(command.commit)});
}

// Discarding is tested first, so a command with both options discards and does not inspect. With
// neither, the daemon is asked for the list.
ArmResult arm(RunContext& context, cli::Commands::Conflicts command) {
    if (command.discard) {
        QL_TRY(Workspace workspace, open_here(context));
        QL_CHECK(shown_result(
            workspace.discard_conflict(*command.discard, quenlatch_protocol::Grant::local_owner())));
        nlohmann::json discarded;
        discarded["discarded"] = *command.discard;
        discarded["visible_tree_changed"] = false;
        return print_object(discarded);
    }
    if (command.inspect) {
        QL_TRY(Workspace workspace, open_here(context));
        QL_TRY(const auto conflict, shown_result(workspace.conflict(*command.inspect)));
        return print(conflict);
    }
    return sent(context, cmd::Conflicts{});
}

// The merged commit comes from a checkout or from one file written to one path; a checkout wins
// when both are given. `--path` without `--file`, or the reverse, is refused.
ArmResult arm(RunContext& context, cli::Commands::Resolve command) {
    CommitRequest merged;
    if (command.checkout) {
        // The in-process workspace is closed again before the daemon is asked.
        QL_TRY(Workspace workspace, open_here(context));
        QL_TRY(merged, collect(workspace, *command.checkout));
    } else if (command.path && command.file) {
        QL_TRY(merged, single_write_on_head(context, std::move(*command.path), *command.file, command.commit));
    } else {
        return fail(
            ProtocolError::invalid("resolve requires either --checkout <DIR> or both --path <PATH> and --file <FILE>"));
    }
    // Both ways of building the request meet here, so the commit arguments apply equally to a
    // collected checkout and a single write.
    apply_commit_args(merged, command.commit);
    return sent(context, cmd::Resolve{std::move(command.conflict_id), std::move(merged), grant(command.commit)});
}

}  // namespace olto_drive
