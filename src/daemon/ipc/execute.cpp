/*
 * Runs one command against the shared workspace. `hold` takes the workspace mutex, waiting without
 * limit or only briefly depending on `should_be_quick`; the holder is then noted in the shared
 * state, and std::visit picks the `run` overload for the command's type, some of which come from
 * the included headers. Each overload calls the store and wraps its result in a reply. A printed
 * listing takes the same lock but bypasses `run`: it lays entries out as the store delivers them
 * and hands the text to the caller piece by piece.
 */
#include "daemon/ipc/execute.hpp"

#include <chrono>
#include <mutex>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "daemon/errors.hpp"
#include "daemon/ipc/frame.hpp"
#include "daemon/ipc/review_commands.hpp"
#include "store/backup/backup.hpp"
#include "store/backup/plaintext_export.hpp"
#include "daemon/ipc/maintenance.hpp"
#include "store/checkout/write_checkout.hpp"
#include "store/search/recall.hpp"

namespace quenlatch_daemon::ipc {

namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;
using quenlatch_protocol::Response;
using quenlatch_store::sqlite::Workspace;

namespace {

Result<Response> run(Workspace& workspace, cmd::Status&) {
    QL_TRY(auto status, workspace.status());
    return Response(reply::Status{std::move(status)});
}

// Needs nothing from the workspace, yet reached through `execute` it still waits for the mutex, so
// a workspace held past kBusyWait gets the busy failure instead of this map.
Result<Response> run(Workspace&, cmd::Capabilities&) { return Response(reply::Capabilities{capabilities()}); }

Result<Response> run(Workspace& workspace, cmd::Log& request) {
    QL_TRY(auto revisions, workspace.revisions(request.limit));
    return Response(reply::Revisions{std::move(revisions)});
}

Result<Response> run(Workspace& workspace, cmd::List& request) {
    QL_TRY(auto entries, workspace.list(request.path, request.revision));
    return Response(reply::Entries{std::move(entries)});
}

Result<Response> run(Workspace& workspace, cmd::Read& request) {
    // The reply carries the bytes in Base64; one that could not travel in a
    // frame is refused before the file is read.
    QL_TRY(const auto entry, workspace.read_entry(request.path, request.revision));
    // A file of exactly 8388608 bytes passes: its Base64 text takes 11184812 characters, which
    // leaves over 5 MiB of the 16777216-byte frame for the entry and the JSON around it.
    if (entry.length > kMaxReadBytes)
        return fail(ProtocolError::invalid("file of " + std::to_string(entry.length) + " bytes is too large to read " +
                                           "in one reply: reads are limited to 8388608 bytes (8 MiB); read large "
                                           "files with checkout or export"));
    // Looks the path up a second time, now for its bytes. `execute` holds the mutex across both
    // calls, so no other command run through it comes between the size check and this read.
    QL_TRY(auto content, workspace.read(request.path, request.revision));
    return Response(reply::Content{std::move(content.bytes), std::move(content.entry)});
}

Result<Response> run(Workspace& workspace, cmd::Commit& request) {
    QL_TRY(auto receipt, workspace.commit(std::move(request.request), request.grant));
    return Response(reply::Receipt{std::move(receipt)});
}

Result<Response> run(Workspace& workspace, cmd::BeginUpload& request) {
    // The length travels as text and is parsed first, so a malformed one is refused before the
    // store begins an upload.
    QL_TRY(const std::uint64_t length, parse_upload_length(request.length));
    QL_TRY(auto receipt, workspace.begin_upload(length, std::move(request.expected_digest)));
    return Response(reply::Upload{std::move(receipt)});
}

Result<Response> run(Workspace& workspace, cmd::UploadPart& request) {
    QL_TRY(auto receipt, workspace.upload_part(request.upload_id, request.index, request.bytes));
    return Response(reply::Upload{std::move(receipt)});
}

Result<Response> run(Workspace& workspace, cmd::SealUpload& request) {
    QL_TRY(auto receipt, workspace.seal_upload(request.upload_id));
    return Response(reply::Upload{std::move(receipt)});
}

Result<Response> run(Workspace& workspace, cmd::UploadStatus& request) {
    QL_TRY(auto receipt, workspace.upload_status(request.upload_id));
    return Response(reply::Upload{std::move(receipt)});
}

// A folder no watcher holds; a watched one is synced by the mount lifecycle.
Result<Response> run(Workspace& workspace, cmd::Sync& request) {
    QL_TRY(auto status, workspace.sync_workspace(request.destination, request.grant));
    return Response(reply::Mount{std::move(status)});
}

Result<Response> run(Workspace& workspace, cmd::GrantSet& request) {
    QL_TRY(auto grant, workspace.set_grant(request.grant));
    return Response(reply::Grant{std::move(grant)});
}

Result<Response> run(Workspace& workspace, cmd::GrantSeed& request) {
    QL_TRY(auto grant, workspace.seed_or_narrow_grant(request.grant));
    return Response(reply::Grant{std::move(grant)});
}

Result<Response> run(Workspace& workspace, cmd::GrantList&) {
    QL_TRY(auto grants, workspace.grants());
    return Response(reply::Grants{std::move(grants)});
}

Result<Response> run(Workspace& workspace, cmd::GrantRevoke& request) {
    QL_TRY(const bool removed, workspace.revoke_grant(request.principal));
    return Response(reply::Bool{removed});
}

Result<Response> run(Workspace& workspace, cmd::HybridRecall& request) {
    // Without a limit in the request, ten matches are asked for; the token budget is passed on as
    // it came.
    QL_TRY(auto matches,
           quenlatch_store::search::hybrid_recall(workspace, request.query, request.project, request.memory_type,
                                                  request.limit.value_or(10), request.token_budget));
    return Response(reply::RecallMatches{std::move(matches)});
}

Result<Response> run(Workspace& workspace, cmd::Undo& request) {
    QL_TRY(auto receipt, workspace.undo_revision(request.revision, std::move(request.actor), request.grant));
    return Response(reply::Receipt{std::move(receipt)});
}

Result<Response> run(Workspace& workspace, cmd::Checkout& request) {
    // The store returns the number of the revision it wrote out, and the reply names that one
    // rather than repeating the request's.
    QL_TRY(const std::uint64_t written, quenlatch_store::sqlite::checkout(workspace, request.destination,
                                                                          request.revision, request.actor));
    return Response(reply::Text{"checked out revision " + std::to_string(written) + " to " + request.destination});
}

Result<Response> run(Workspace& workspace, cmd::Backup& request) {
    QL_TRY(auto receipt, quenlatch_store::backup::backup(workspace, request.destination));
    return Response(reply::Backup{std::move(receipt)});
}

Result<Response> run(Workspace& workspace, cmd::Export& request) {
    QL_TRY(const std::uint64_t revision,
           quenlatch_store::backup::export_revision(workspace, request.destination, request.revision));
    return Response(reply::Text{"exported plaintext revision " + std::to_string(revision) + " to " +
                                request.destination});
}

// The connection answers `shutdown` itself and never passes it on.
Result<Response> run(Workspace&, cmd::Shutdown&) {
    // The overload has to exist even so: std::visit in `execute` compiles only when `run` accepts
    // each alternative of the command.
    return fail(ProtocolError::internal("shutdown is answered by the connection, not by the store"));
}

// The connection hands every `mount` and `unmount` to the mount lifecycle.
Result<Response> run(Workspace&, cmd::Mount&) {
    return fail(ProtocolError::internal("mount is answered by the mount lifecycle, not by the store"));
}

Result<Response> run(Workspace&, cmd::Unmount&) {
    return fail(ProtocolError::internal("unmount is answered by the mount lifecycle, not by the store"));
}

// A daemon without a mount lifecycle watches no folder, so none failed.
Result<Response> run(Workspace&, cmd::FolderFailure&) { return Response(reply::Empty{}); }

}  // namespace

// Depends on neither the workspace nor the configuration. `security_review` is the one entry
// answered false; the map orders its entries by name, whatever their order here.
std::map<std::string, bool> capabilities() {
    return {
        {"local_authority", true},
        {"native_checkout", true},
        {"profile_a", true},
        {"conflicts", true},
        {"portable_restore", true},
        {"resumable_uploads", true},
        {"mcp", true},
        {"hybrid_search", true},
        {"fsevents_auto_sync", true},
        {"mount", true},
        {"synchronized_directory", true},
        {"hosted", true},
        {"physical_gc", true},
        {"security_review", false},
    };
}

Result<std::uint64_t> parse_upload_length(std::string_view text) {
    // Tests whether a number was parsed, not its value, so a length of 0 is passed on to the
    // store.
    const auto parsed = quenlatch_protocol::json::parse_u64(text);
    if (!parsed) return fail(ProtocolError::invalid("invalid upload length"));
    return *parsed;
}

namespace {

// How long a quick command waits for the workspace another command holds.
constexpr auto kBusyWait = std::chrono::seconds(2);

// The workspace held for the command, what holds it noted meanwhile; for a
// quick command held by something else past kBusyWait, what that is.
Result<std::unique_lock<std::timed_mutex>> hold(SharedWorkspace& shared, const quenlatch_protocol::Command& command) {
    // Built unlocked, so that the kind of command decides below how long to wait. The lock is
    // returned by move: the mutex stays held until the caller's copy of the handle goes out of
    // scope.
    std::unique_lock lock(shared.mutex, std::defer_lock);
    if (!should_be_quick(command)) {
        // Waits as long as it takes; a command outside the quick list never gets the busy answer.
        lock.lock();
        return lock;
    }
    if (lock.try_lock_for(kBusyWait)) return lock;
    const std::string name(quenlatch_protocol::command_name(command));
    // Reached without the mutex, so the note is read while the other command still runs. The
    // fallback text covers a holder that has left no note, as happens between taking the lock and
    // constructing `Occupied`.
    return fail(ProtocolError::unavailable("the drive is busy " +
                                           shared.occupation.told().value_or("with another command") + "; `" +
                                           name + "` answers once that is done"));
}

}  // namespace

// Decided by type alone, at compile time for each alternative. A command type not listed here
// counts as slow and waits without limit, so a new quick command must be added by hand. `List`
// counts as quick even when printed: the two seconds bound its wait for the workspace, not the
// listing itself.
bool should_be_quick(const quenlatch_protocol::Command& command) {
    return std::visit(
        [](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            return std::is_same_v<T, cmd::Status> || std::is_same_v<T, cmd::Capabilities> ||
                   std::is_same_v<T, cmd::Conflicts> || std::is_same_v<T, cmd::StageList> ||
                   std::is_same_v<T, cmd::GrantList> || std::is_same_v<T, cmd::Handoffs> ||
                   std::is_same_v<T, cmd::UploadStatus> || std::is_same_v<T, cmd::FolderFailure> ||
                   std::is_same_v<T, cmd::List>;
        },
        static_cast<const quenlatch_protocol::Command::variant&>(command));
}

Result<Response> execute(SharedWorkspace& shared, quenlatch_protocol::Command command) {
    QL_TRY(const auto lock, hold(shared, command));
    // Declared after the lock and so destroyed before it: the note is gone by the time another
    // command can take the mutex. The name is read here, before `run` may move parts out of the
    // command.
    const Occupied noted(shared, "running `" + std::string(quenlatch_protocol::command_name(command)) + "`");
    // The command is this function's own copy and is visited as non-const, which is what lets
    // overloads such as the one for `Commit` move its parts into the store.
    return std::visit([&](auto& request) { return run(shared.workspace, request); },
                      static_cast<quenlatch_protocol::Command::variant&>(command));
}

bool asks_printed(const quenlatch_protocol::Command& command) {
    const auto* list = std::get_if<cmd::List>(&command);
    // A `list` that leaves `printed` unset counts as not asking.
    return list != nullptr && list->printed.value_or(false);
}

namespace {

// Large enough that the socket takes few frames, small enough that the first
// goes out soon after the listing starts.
constexpr std::size_t kPrintedPiece = 256 * 1024;

}  // namespace

Result<std::optional<Response>> execute_printing(SharedWorkspace& shared, quenlatch_protocol::Command command,
                                                 const PrintedPieces& send) {
    // The reply of an ordinary command comes back as a filled optional; an empty one, at the end
    // of this function, tells the caller that the text has already gone through `send`.
    if (!asks_printed(command)) return execute(shared, std::move(command));
    // Refers into `command`, which therefore must not be moved from while the listing runs.
    const auto& list = std::get<cmd::List>(command);
    QL_TRY(const auto lock, hold(shared, command));
    const Occupied noted(shared, "listing the tree");
    const auto fresh = [] {
        std::string piece;
        // Reserves 288 KiB for a 256 KiB piece. The size is checked only after a whole entry is
        // printed, so the last entry usually runs past the mark, and the spare eighth spares a
        // reallocation then.
        piece.reserve(kPrintedPiece + kPrintedPiece / 8);
        return piece;
    };
    std::string piece = fresh();
    quenlatch_protocol::EntriesPrinter printer(piece);  // writes into `piece`, whichever text it holds
    const auto take = [&](std::span<const quenlatch_protocol::Entry> entries) -> Result<void> {
        for (const auto& entry : entries) {
            printer.entry(entry);
            // Sends the full text and puts an empty, reserved one in its place. With 262100 bytes
            // waiting, an entry of 100 bytes makes 262200, which passes 262144, so all 262200 go
            // out together; entries are never split between pieces.
            if (piece.size() >= kPrintedPiece) send(std::exchange(piece, fresh()));
        }
        return {};
    };
    // `send` is called from inside this call, with the mutex held. If the listing fails midway,
    // the pieces already sent stay sent, and the printer is not finished.
    QL_CHECK(shared.workspace.list_in_batches(list.path, list.revision, take));
    // Must come before the last `send`, so that whatever it still writes into `piece` goes out
    // too.
    printer.finish();
    // Sent whatever its size, since the remainder is usually below the mark that triggers a send
    // above.
    send(std::move(piece));
    return std::nullopt;
}

}  // namespace quenlatch_daemon::ipc
