#include "daemon/run.hpp"

#include <memory>
#include <string>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <malloc.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include "crypto/primitives.hpp"
#include "daemon/blocking_pool.hpp"
#include "daemon/daemon_log.hpp"
#include "daemon/errors.hpp"
#include "daemon/ipc/socket_path.hpp"
#include "daemon/owned_socket.hpp"
#include "daemon/server/serve.hpp"
#include "daemon/start_signal.hpp"
#include "daemon/workspace_lock.hpp"
#include "daemon/workspace_place.hpp"
#include "platform/open_file_limit.hpp"

namespace quenlatch_daemon {

namespace fs = std::filesystem;
using quenlatch_store::sqlite::Workspace;

namespace {

// A file at the socket path: a daemon that accepts on it refuses this start;
// anything else there is left over and removed.
Result<void> claim_socket_path(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    asio::io_context probe_context;
    UnixSocket probe(probe_context);
    boost::system::error_code error;
    probe.connect(UnixEndpoint(path.native()), error);
    if (!error) return fail(ProtocolError::unavailable("another daemon owns the socket"));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(ipc::errno_error(errno));
    return {};
}

Result<void> check_bindable(const fs::path& path) {
    const std::string& text = path.native();
    if (text.find('\0') != std::string::npos)
        return fail(ProtocolError::unavailable("paths must not contain interior null bytes"));
    if (text.size() > ipc::kMaxSocketPathBytes)
        return fail(ProtocolError::unavailable("path must be shorter than SUN_LEN"));
    return {};
}

Result<void> bind_listener(server::Acceptor& acceptor, const fs::path& path) {
    QL_CHECK(check_bindable(path));
    boost::system::error_code error;
    acceptor.open(asio::local::stream_protocol(), error);
    if (!error) acceptor.bind(UnixEndpoint(path.native()), error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) return fail(io_error(error));
    if (::chmod(path.c_str(), 0600) != 0) return fail(ipc::errno_error(errno));
    return {};
}

std::optional<std::string> take_passphrase(std::optional<SecretText>& passphrase) {
    if (!passphrase) return std::nullopt;
    std::optional<std::string> copy(std::string(passphrase->view()));
    passphrase.reset();
    return copy;  // the opener wipes it
}

// The listening socket and the open, verified workspace.
Result<Workspace> listen_and_open(DaemonOptions& options, server::Acceptor& acceptor, const fs::path& path,
                                  std::optional<SocketIdentity>& identity) {
    QL_CHECK(ipc::prepare_socket_directory(path));
    QL_CHECK(claim_socket_path(path));
    QL_CHECK(bind_listener(acceptor, path));
    identity = socket_identity(path);
    QL_TRY(Workspace workspace, Workspace::open(options.workspace, take_passphrase(options.passphrase)));
    // The daemon lives to read the same pages again: a listing of 20,000
    // entries reads 4.5 MiB of the entries table and its index, and with
    // SQLite's 2 MiB cache every listing read them all from the file anew.
    QL_CHECK(workspace.connection().execute("PRAGMA cache_size = -16384;"));
    // Commits follow one another for minutes in a first sync: copying the log
    // into the database is left to a thread of its own.
    QL_CHECK(workspace.connection().checkpoint_in_background());
    return workspace;
}

// The socket goes with the workspace: commands given its new path reach this
// daemon, and a workspace made at the old path finds no daemon of another's.
// A workspace removed takes it along.
void follow_workspace(fs::path& socket, const std::optional<SocketIdentity>& identity,
                      const std::optional<fs::path>& now_at) {
    if (!now_at) return remove_owned_socket(socket, identity);
    const fs::path moved = ipc::socket_path(*now_at);
    if (!ipc::prepare_socket_directory(moved)) return;
    if (::renameat2(AT_FDCWD, socket.c_str(), AT_FDCWD, moved.c_str(), RENAME_NOREPLACE) == 0) socket = moved;
}

// Said in the log and by every folder's overview; the folders stay served,
// so that nothing saved in them is lost, and commit again once the
// directory is back.
Result<void> notice_workspace_moves(asio::any_io_executor executor, const fs::path& workspace,
                                    std::shared_ptr<server::ServerState> state, fs::path& socket,
                                    const std::optional<SocketIdentity>& identity) {
    return watch_workspace_place(
        std::move(executor), workspace,
        [workspace, weak = std::weak_ptr(state), &socket, &identity](const WorkspacePlace& place) {
            std::optional<std::string> note;
            if (!place.back) note = workspace_left_text(workspace, place.now_at);
            log_report(note.value_or("the workspace is back at " + workspace.string()));
            if (const auto held = weak.lock(); held && held->mounts) held->mounts->workspace_moved(note);
            follow_workspace(socket, identity, place.now_at);
        });
}

}  // namespace

Result<void> run_daemon(DaemonOptions options) {
    // Store work runs one command at a time, but a sync's workers allocate
    // beside the connection's thread: with one malloc arena that thread spent
    // a quarter of its time in malloc and free, waiting on the arena's lock
    // (a first sync of text 22 % slower). A few arenas cost memory instead:
    // about 17 MiB more at the peak of such a sync, and a large write's
    // memory is held per thread (about 80 MiB peak for a 128 MiB write, 50
    // with one arena).
    ::mallopt(M_ARENA_MAX, 8);
    // The buffers of a large write (a few MiB each, made and freed per part)
    // stay in the heap instead of going back to the system and faulting in
    // again page by page; freed memory above this is still given back.
    ::mallopt(M_MMAP_THRESHOLD, 16 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
    // Each client, loopback NFS connection and directory a commit walks
    // holds a descriptor: a session's soft limit (often 1,024) is too low
    // for a server.
    quenlatch_platform::raise_open_file_limit();
    // Declared first so that it is released last: after the runtime, and with
    // it every abandoned connection and the open workspace, are gone.
    std::optional<WorkspaceLock> lock;
    asio::io_context context(1);
    asio::signal_set signals(context);
    QL_CHECK(server::watch_stop_signals(signals));
    fs::path path = ipc::socket_path(options.workspace);
    server::Acceptor acceptor(context);
    std::optional<SocketIdentity> identity;
    Result<void> outcome;
    {
        // Made before anything is claimed, so that its threads start while the
        // client that started this daemon checks the workspace. After the
        // task that starts its other threads, it fetches the crypto
        // algorithms, off this thread, which meanwhile claims and opens the
        // workspace; the next task forces the lock's process id to disk.
        BlockingPool pool(options.blocking_threads);
        asio::thread_pool& blocking = pool.pool();
        asio::post(blocking, [] { quenlatch_crypto::primitives::fetch_algorithms(); });
        // A client that withdrew the start leaves nothing to do and nothing to report.
        if (!starter_lets_start()) return {};
        QL_TRY(lock, WorkspaceLock::claim(options.workspace));
        std::packaged_task<Result<void>()> sync([&lock] { return lock->sync(); });
        std::future<Result<void>> synced = sync.get_future();
        asio::post(blocking, std::move(sync));
        auto opened = listen_and_open(options, acceptor, path, identity);
        // Nothing is served before the sync is done. A failed sync is reported
        // first, as when it ran before the rest, and leaves nothing claimed.
        if (auto written = synced.get(); !written) {
            acceptor.close();
            if (identity) remove_owned_socket(path, identity);
            return written;
        }
        if (!opened) return fail(std::move(opened).error());
        Workspace workspace = std::move(*opened);
        // Connections wait in the backlog until the loop below admits them.
        tell_starter_serving();

        auto state =
            std::make_shared<server::ServerState>(std::make_shared<SharedWorkspace>(std::move(workspace)), blocking);
        state->mounts =
            std::make_shared<mount_lifecycle::MountLifecycle>(state->workspace, blocking, context.get_executor(),
                                                              std::move(options.hosted_push),
                                                              std::move(options.hosted_feed));
        // Without the watch the daemon serves as before; only the notice is missing.
        if (auto noticed = notice_workspace_moves(context.get_executor(), options.workspace, state, path, identity); !noticed)
            log_report("a move of the workspace directory would go unnoticed: " + noticed.error().message());
        const server::ServeOptions serve_options{options.idle_seconds, options.tick, options.admission_limit};
        asio::co_spawn(context, server::serve(acceptor, signals, state, serve_options),
                       [&](std::exception_ptr failure, Result<void> served) {
                           outcome = failure ? fail(ProtocolError::internal("the accept loop ended abnormally"))
                                             : std::move(served);
                           // Connection tasks still running are abandoned, not awaited.
                           context.stop();
                       });
        context.run();
        acceptor.close();
        // Store work already started finishes before the socket and the lock
        // are given back, so that no later daemon meets it.
        pool.join();
    }
    remove_owned_socket(path, identity);
    return outcome;
}

}  // namespace quenlatch_daemon
