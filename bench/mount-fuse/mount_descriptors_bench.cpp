// `find` and `tar` over a tree of 100,000 files in a native mount whose
// helper may open no more than 4,096 files, against the same tree in the
// local directory behind the mount, in alternating rounds: the built
// olto-drive, its daemon with its default settings, and the real FUSE
// helper, its limit lowered once the folder is mounted.
//
// Every round must see the whole tree: a find that lists fewer files, or a
// tar that fails, ends the benchmark.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/drive.hpp"
#include "support/rounds.hpp"

namespace {

using namespace bench_support;

constexpr int kDirectories = 100;
constexpr int kFilesEach = 1000;
// OLTO_BENCH_HELPER_LIMIT sets another limit.
rlim_t helper_limit() {
    const char* set = std::getenv("OLTO_BENCH_HELPER_LIMIT");
    return set != nullptr ? std::strtoull(set, nullptr, 10) : 4096;
}
constexpr int kRounds = 5;

std::size_t lines_of(const fs::path& path) {
    std::ifstream in(path);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
}

void BM_FindAndTarUnderALimit(benchmark::State& state) {
    for (auto _ : state) {
        const fs::path root = bench_root("qldb");
        Drive drive(root);
        const fs::path mounted = root / "Drive";
        drive.mount(mounted, true);
        fs::path backing;
        for (const auto& item : fs::directory_iterator(fs::path(drive.workspace) / "mounts")) backing = item.path();
        for (int directory = 0; directory < kDirectories; ++directory) {
            const fs::path at = backing / ("d" + std::to_string(directory));
            fs::create_directory(at);
            for (int file = 0; file < kFilesEach; ++file)
                write_text(at / ("f" + std::to_string(file)), std::to_string(directory * kFilesEach + file) + "\n");
        }
        wait_until_idle(drive.daemon());
        const rlimit lowered{helper_limit(), helper_limit()};
        for (const pid_t helper : helpers_of(mounted))
            if (::prlimit(helper, RLIMIT_NOFILE, &lowered, nullptr) != 0) give_up("lowering the helper's limit");

        const fs::path listing = root / "listing";
        const fs::path archive = root / "tree.tar";
        const auto find_in = [&](const fs::path& tree) {
            const double ms = run_counted({"find", ".", "-type", "f"}, {}, tree, listing).wall_ms;
            if (lines_of(listing) < static_cast<std::size_t>(kDirectories * kFilesEach)) give_up("find saw too few");
            return ms;
        };
        // The tree's directories, not its top, where the daemon rewrites its markers.
        std::vector<std::string> tar_words{"tar", "cf", archive.string()};
        for (int directory = 0; directory < kDirectories; ++directory) tar_words.push_back("d" + std::to_string(directory));
        const auto tar_of = [&](const fs::path& tree) { return run_counted(tar_words, {}, tree).wall_ms; };
        const std::string limit = std::to_string(helper_limit());
        Rounds finds("find over 100,000 files, helper limit " + limit, "ms", "local");
        Rounds tars("tar cf of 100,000 files, helper limit " + limit, "ms", "local");
        for (int round = 0; round < kRounds; ++round) {
            finds.alternate([&] { return find_in(mounted); }, [&] { return find_in(backing); });
            tars.alternate([&] { return tar_of(mounted); }, [&] { return tar_of(backing); });
        }
        finds.print(0);
        tars.print(0);
        state.counters["find_ratio"] = finds.ratio();
        state.counters["tar_ratio"] = tars.ratio();
        drive.stop();
        remove_tree(root);
    }
}
BENCHMARK(BM_FindAndTarUnderALimit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
