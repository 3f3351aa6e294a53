#include "daemon/nfs/native_mount.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "daemon/client/spawn.hpp"
#include "daemon/daemon_log.hpp"
#include "daemon/errors.hpp"
#include "daemon/nfs/bare_folder.hpp"
#include "daemon/mount_lifecycle/blocking_job.hpp"
#include "daemon/nfs/mount_destination.hpp"
#include "daemon/nfs/mount_table.hpp"
#include "nfs-passthrough/serve.hpp"
#include "platform/run_program.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_daemon::nfs {

namespace fs = std::filesystem;
using quenlatch_platform::FileDescriptor;
using quenlatch_platform::ProgramOutcome;
using quenlatch_platform::run_program;

namespace {

// The helper's own alarm ends a mount that takes longer; this limit only
// catches a helper that could not arm it.
constexpr std::chrono::seconds kMountLimit{20};
constexpr std::chrono::seconds kUnmountLimit{15};
// The helper ends once its folder is unmounted; one that is still there
// after this is stuck, and is killed.
constexpr std::chrono::seconds kHelperGrace{5};

using Outcome = Result<ProgramOutcome>;

std::string trimmed(const std::string& text) {
    const std::string decoded = quenlatch_protocol::utf8::lossy(text);
    const std::size_t first = decoded.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return decoded.substr(first, decoded.find_last_not_of(" \t\r\n") - first + 1);
}

// The helper serves the backing directory itself; the kernel keeps what it
// has seen of it for a second, so that what changes there beside the mount
// (a refresh, a pull) shows through within one.
constexpr std::string_view kHelperOptions = "actimeo=1";

Task<Outcome> run_on_pool(asio::thread_pool& pool, std::vector<std::string> argv, std::chrono::seconds limit) {
    auto running = on_pool<Outcome>(pool, [&] { return run_program(argv, limit); });
    co_return co_await std::move(running);
}

std::vector<std::string> unmount_command(const fs::path& mountpoint, bool lazily) {
    std::vector<std::string> argv{std::string(kUnmountProgram), "-u"};
    if (lazily) argv.emplace_back("-z");
    argv.push_back(mountpoint.native());
    return argv;
}

// The folder's unmount; one found busy is tried again for a moment, so
// that a program merely passing through the folder (a stat, a read of the
// marker) does not fail it, while one that stays inside still does.
Task<Outcome> unmount_folder(asio::thread_pool& pool, const fs::path& mountpoint, bool lazily) {
    constexpr int kTries = 10;
    constexpr std::chrono::milliseconds kPause{200};
    auto unmounting = on_pool<Outcome>(pool, [&] {
        Outcome outcome = run_program(unmount_command(mountpoint, lazily), kUnmountLimit);
        for (int tried = 1; tried < kTries && outcome && !outcome->succeeded() &&
                            outcome->error_output.find("busy") != std::string::npos;
             ++tried) {
            std::this_thread::sleep_for(kPause);
            outcome = run_program(unmount_command(mountpoint, lazily), kUnmountLimit);
        }
        return outcome;
    });
    co_return co_await std::move(unmounting);
}

}  // namespace

Task<Result<void>> detach_dead_mount(asio::thread_pool& pool, fs::path mountpoint) {
    auto detaching = run_on_pool(pool, unmount_command(mountpoint, true), kUnmountLimit);
    auto outcome = co_await std::move(detaching);
    if (!outcome) co_return fail(std::move(outcome).error());
    if (!outcome->succeeded())
        co_return fail(ProtocolError::unavailable("native unmount failed: " + trimmed(outcome->error_output)));
    co_return Result<void>{};
}

Task<Result<NativeMount>> mount_directory(asio::thread_pool& pool, fs::path backing, fs::path mountpoint,
                                          std::uint16_t client_port, bool held) {
    std::error_code error;
    const fs::path canonical = fs::canonical(backing, error);
    if (error) co_return fail(ipc::io_error(error));
    auto probing = on_pool<FolderMount>(pool, [&] { return folder_mount(mountpoint, canonical); });
    const FolderMount found = co_await std::move(probing);
    if (auto refused = refusal(found, mountpoint)) co_return fail(std::move(*refused));
    // Served by a mount of this workspace that this daemon does not hold:
    // never mounted over, whatever the folder may hold beneath it.
    if (found == FolderMount::served) co_return fail(ProtocolError::invalid("directory is already mounted"));
    if (found == FolderMount::dead) {
        auto detaching = detach_dead_mount(pool, mountpoint);
        (void)co_await std::move(detaching);
    }
    auto checking = on_pool<Result<void>>(pool, [&] { return validate_mount_destination(backing, mountpoint, held); });
    if (auto checked = co_await std::move(checking); !checked) co_return fail(std::move(checked).error());
    // The plain folder, still reachable once the mount covers it: what is
    // saved there until the mount comes up is taken up through it.
    FileDescriptor bare;
    if (held) bare = FileDescriptor(::open(mountpoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    // Nothing in this system connects from the reserved port: it only has to be held.
    if (client_port == 0)
        co_return fail(ProtocolError::unavailable("Olto Drive NFS requires loopback and an authenticated client port"));
    auto served = quenlatch_nfs::passthrough::serve_directory(canonical.native(), ::getuid());
    if (!served) co_return fail(std::move(served).error());
    std::unique_ptr<quenlatch_nfs::NfsServer> server = std::move(*served);

    auto program = own_executable();
    if (!program) {
        server->stop();
        co_return fail(std::move(program).error());
    }
    MountIdentity identity = mount_identity(canonical);
    std::vector<std::string> argv{(program->parent_path() / kMountHelper).native(), "-o",
                                  std::string(kHelperOptions) + ",source=" + identity.source,
                                  canonical.native(), mountpoint.native()};
    auto mounting = run_on_pool(pool, std::move(argv), kMountLimit);
    auto outcome = co_await std::move(mounting);
    if (!outcome) {
        server->stop();
        co_return fail(std::move(outcome).error());
    }
    if (!outcome->succeeded()) {
        server->stop();
        co_return fail(ProtocolError::unavailable("loopback NFS mount failed: " + trimmed(outcome->error_output)));
    }
    auto helper = HelperProcess::adopt(outcome->output, mountpoint);
    NativeMount mounted(mountpoint, canonical, std::move(server), helper, client_port, std::move(identity));
    // Answered only once the kernel serves the folder from the helper: a
    // file made there the moment this returns must not land in the folder
    // beneath the mount.
    auto looking = on_pool<FolderMount>(pool, [&] { return folder_mount(mountpoint, canonical); });
    const bool ready = co_await std::move(looking) == FolderMount::served && !(helper && helper->ended());
    if (!ready) {
        auto undoing = mounted.unmount(pool, true);
        (void)co_await std::move(undoing);
        if (helper) helper->kill();
        co_return fail(ProtocolError::unavailable("loopback NFS mount failed: the folder is not served by " +
                                                  std::string(kMountHelper)));
    }
    if (bare.valid()) {
        auto taking = on_pool<std::vector<std::string>>(
            pool, [&] { return take_up_bare_entries(bare.get(), canonical, mountpoint); });
        for (const std::string& line : co_await std::move(taking)) log_report(line);
    }
    co_return mounted;
}

Task<Result<void>> NativeMount::unmount(asio::thread_pool& pool, bool force) {
    // The unmount command takes whatever mount the folder shows. Asked of
    // the table only: the folder of a hung helper would not answer.
    auto looking = on_pool<MountStack>(pool, [&] { return own_mount_stack(mountpoint_, identity_); });
    if (auto refused = refusal(co_await std::move(looking), mountpoint_)) co_return fail(std::move(*refused));
    auto unmounting = unmount_folder(pool, mountpoint_, force);
    auto outcome = co_await std::move(unmounting);
    if (!outcome) co_return fail(std::move(outcome).error());
    // Unmounted by hand after its helper ended: there is nothing left to undo.
    auto relooking = on_pool<MountStack>(pool, [&] { return own_mount_stack(mountpoint_, identity_); });
    const bool gone = helper_ && helper_->ended() && !holds_own(co_await std::move(relooking));
    if (!outcome->succeeded() && !gone)
        co_return fail(ProtocolError::unavailable("native unmount failed: " + trimmed(outcome->error_output)));
    // The server stays until the helper has ended, with every write it had in hand.
    if (helper_) {
        auto ending = on_pool<bool>(pool, [helper = helper_] {
            if (helper->wait_for_end(kHelperGrace)) return true;
            helper->kill();
            return helper->wait_for_end(kHelperGrace);
        });
        (void)co_await std::move(ending);
    }
    server_->stop();
    co_return Result<void>{};
}

}  // namespace quenlatch_daemon::nfs
