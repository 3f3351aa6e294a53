// How soon a native mount serves again once what served it was killed, as
// users have it: the built olto-drive, its daemon started by `mount
// --native` with its default settings, and the real FUSE helper.
//
// - helper kill: SIGKILL of the helper; the daemon sees it end and mounts the
//   folder again by itself. Timed from the kill until a file made in the
//   folder is in the backing directory (served by the new mount, or taken up
//   by it).
// - daemon kill: SIGKILL of the daemon; its helper ends with it and the mount
//   is dead. Timed from the kill until the same, with `mount --native` run as
//   soon as the daemon is gone (what the desktop app's Reconnect runs); the
//   times until the daemon is gone and of that command alone are reported too.
//
// Ten rounds each; medians, spread and range in the summary lines.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/drive.hpp"
#include "support/rounds.hpp"

namespace {

using namespace bench_support;

constexpr int kRounds = 10;

struct Setup {
    fs::path root = bench_root("qlrb");
    Drive drive{root};
    fs::path mounted = root / "Drive";

    Setup() { drive.mount(mounted, true); }
    ~Setup() {
        drive.stop();
        remove_tree(root);
    }
    fs::path backing() const {
        for (const auto& item : fs::directory_iterator(fs::path(drive.workspace) / "mounts")) return item.path();
        give_up("finding the backing directory");
    }
    // Makes files in the folder until one reaches the backing directory.
    void wait_until_served(int round) const {
        const auto deadline = Clock::now() + std::chrono::minutes(1);
        const fs::path backing_directory = backing();
        for (int attempt = 0; Clock::now() < deadline; ++attempt) {
            const std::string name = "probe-" + std::to_string(round) + "-" + std::to_string(attempt);
            const int fd = ::open((mounted / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) {
                ::close(fd);
                for (int look = 0; look < 50; ++look) {
                    if (fs::exists(backing_directory / name)) return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        give_up("waiting for the folder to be served again");
    }
};

void BM_ServedAgainAfterHelperKill(benchmark::State& state) {
    for (auto _ : state) {
        Setup setup;
        Rounds rounds("served again after a helper kill", "ms");
        for (int round = 0; round < kRounds; ++round) {
            const auto helpers = helpers_of(setup.mounted);
            if (helpers.size() != 1) give_up("finding the one helper");
            const auto killed_at = Clock::now();
            ::kill(helpers.front(), SIGKILL);
            setup.wait_until_served(round);
            rounds.add(milliseconds_since(killed_at));
            // A mount made again that ends within a second is not made once more.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        rounds.print(1);
        state.counters["median_ms"] = rounds.ours_median();
        state.counters["max_ms"] = quantile(rounds.ours(), 1);
    }
}
BENCHMARK(BM_ServedAgainAfterHelperKill)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ServedAgainAfterDaemonKill(benchmark::State& state) {
    for (auto _ : state) {
        Setup setup;
        Rounds total("served again after a daemon kill and mount --native", "ms");
        Rounds gone("until the killed daemon is gone", "ms");
        Rounds command("the mount --native after a daemon kill alone", "ms");
        for (int round = 0; round < kRounds; ++round) {
            // Its end is seen through a pidfd: an ended daemon may stay a zombie
            // for a while before whoever adopted it reaps it.
            const int daemon = static_cast<int>(::syscall(SYS_pidfd_open, setup.drive.daemon(), 0));
            if (daemon < 0) give_up("holding the daemon");
            const auto killed_at = Clock::now();
            ::syscall(SYS_pidfd_send_signal, daemon, SIGKILL, nullptr, 0);
            pollfd ended{daemon, POLLIN, 0};
            while (::poll(&ended, 1, -1) < 0) {
            }
            ::close(daemon);
            gone.add(milliseconds_since(killed_at));
            command.add(setup.drive({"mount", "--native", "--destination", setup.mounted.string()}));
            setup.wait_until_served(round);
            total.add(milliseconds_since(killed_at));
        }
        total.print(1);
        gone.print(1);
        command.print(1);
        state.counters["median_ms"] = total.ours_median();
        state.counters["max_ms"] = quantile(total.ours(), 1);
        state.counters["mount_median_ms"] = command.ours_median();
    }
}
BENCHMARK(BM_ServedAgainAfterDaemonKill)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
