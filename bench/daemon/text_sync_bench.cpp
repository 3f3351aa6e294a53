// The first `sync` of a folder of real-language text, every file a memory
// document (full-text and vector indexed), against `git init && git add -A
// && git commit` of the same folder, alternating in one run: medians of the
// wall times (`ours_s`, `git_s`, `ratio`; goal at most 3) and what each
// keeps on disk against the folder's size (`ours_disk_x`, `git_disk_x`).
//
// The text is the system's manual pages (decompressed) and the text files
// under /usr/share/doc, each saved as a ".txt" file; when the machine holds
// less than OLTO_BENCH_TEXT_MB megabytes (default 1,024) of it, it is copied
// again under other names, each copy's files opening with a line that names
// the copy, so that no two files hold the same bytes. Colons in names become
// underscores. OLTO_BENCH_TEXT_ROUNDS
// (default 3) rounds.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/drive.hpp"

namespace {

using namespace bench_support;

long setting(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text == nullptr ? fallback : std::strtol(text, nullptr, 10);
}

// The whole file, through gzip when its name ends in ".gz"; empty when it cannot be read.
std::string text_of(const fs::path& file) {
    std::string text;
    gzFile in = ::gzopen(file.c_str(), "rb");  // reads plain files as they are
    if (in == nullptr) return text;
    char buffer[1 << 16];
    for (int got; (got = ::gzread(in, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::gzclose(in);
    return text;
}

std::vector<fs::path> text_sources() {
    std::vector<fs::path> sources;
    for (const char* top : {"/usr/share/man", "/usr/share/doc"}) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(top, error), end; it != end; it.increment(error))
            if (it->is_regular_file() && !it->is_symlink()) sources.push_back(it->path());
    }
    std::sort(sources.begin(), sources.end());
    return sources;
}

// Writes the text into `folder` until it holds `bytes`; returns the number of files.
long fill_with_text(const fs::path& folder, std::uintmax_t bytes) {
    const std::vector<fs::path> sources = text_sources();
    std::uintmax_t written = 0;
    long files = 0;
    for (int copy = 0; written < bytes && !sources.empty(); ++copy) {
        for (const auto& source : sources) {
            if (written >= bytes) break;
            std::string text = text_of(source);
            // Pictures and other binary files are not text.
            if (text.empty() || text.substr(0, 8192).find('\0') != std::string::npos) continue;
            fs::path name = fs::path("c" + std::to_string(copy)) / source.lexically_relative("/usr/share");
            if (name.extension() == ".gz") name.replace_extension();
            name += ".txt";
            // Workspace paths hold no colons (Perl modules' manual pages have them).
            std::string spelled = name.string();
            std::ranges::replace(spelled, ':', '_');
            name = spelled;
            if (copy > 0) text.insert(0, "copy " + std::to_string(copy) + " of " + name.string() + "\n");
            fs::create_directories((folder / name).parent_path());
            std::ofstream(folder / name, std::ios::binary) << text;
            written += text.size();
            ++files;
        }
    }
    return files;
}

struct TextFolder {
    fs::path root = bench_root("qlts");
    fs::path text = root / "text";
    long files = fill_with_text(text, static_cast<std::uintmax_t>(setting("OLTO_BENCH_TEXT_MB", 1024)) << 20);
    std::uintmax_t bytes = disk_usage(text);

    ~TextFolder() { remove_tree(root); }

    // A copy of the text that shares its files (hard links), outside any folder yet.
    fs::path linked_copy(const std::string& name) const {
        const fs::path copy = root / name;
        run({"cp", "-al", text.string(), copy.string()});
        return copy;
    }
};

// One first sync: the text moved into a new workspace's freshly mounted
// folder and committed with `sync`. Returns the seconds; adds the disk use.
double first_sync(const TextFolder& folder, int round, std::vector<double>& disk) {
    const fs::path where = folder.root / ("ours" + std::to_string(round));
    const fs::path staged = folder.linked_copy("staged" + std::to_string(round));
    double seconds = 0;
    {
        Drive drive(where);
        const fs::path mounted = where / "Drive";
        drive.mount(mounted);
        const auto start = Clock::now();
        fs::rename(staged, mounted / "text");
        drive({"sync", "--destination", mounted.string()});
        seconds = milliseconds_since(start) / 1000;
        wait_until_idle(drive.daemon());
        disk.push_back(static_cast<double>(disk_usage(drive.workspace)) / static_cast<double>(folder.bytes));
        drive.stop();
    }
    remove_tree(where);
    return seconds;
}

double git_first_commit(const TextFolder& folder, int round, std::vector<double>& disk) {
    const fs::path copy = folder.linked_copy("git" + std::to_string(round));
    const auto start = Clock::now();
    run({"git", "init", "-q"}, {}, copy);
    run({"git", "add", "-A"}, {}, copy);
    run({"git", "-c", "user.name=b", "-c", "user.email=b@example.invalid", "commit", "-qm", "text"}, {}, copy);
    const double seconds = milliseconds_since(start) / 1000;
    disk.push_back(static_cast<double>(disk_usage(copy / ".git")) / static_cast<double>(folder.bytes));
    remove_tree(copy);
    return seconds;
}

void BM_FirstSyncOfTextVsGit(benchmark::State& state) {
    const TextFolder folder;
    const std::string what = "first sync of " + std::to_string(folder.bytes >> 20) + " MB of text in " +
                             std::to_string(folder.files) + " files";
    Rounds times(what, "s", "git init && git add -A && git commit");
    Rounds disk(what + ": kept on disk per byte of the folder", "x", "git's repository");
    std::vector<double> ours_disk, git_disk;
    for (auto _ : state) {
        for (int round = 0; round < setting("OLTO_BENCH_TEXT_ROUNDS", 3); ++round) {
            times.alternate([&] { return first_sync(folder, round, ours_disk); },
                            [&] { return git_first_commit(folder, round, git_disk); });
            disk.add(ours_disk.back(), git_disk.back());
        }
    }
    times.print();
    disk.print(2);
    state.counters["files"] = static_cast<double>(folder.files);
    state.counters["folder_mb"] = static_cast<double>(folder.bytes >> 20);
    state.counters["ours_s"] = times.ours_median();
    state.counters["git_s"] = times.peer_median();
    state.counters["ratio"] = times.ratio();
    state.counters["ours_disk_x"] = disk.ours_median();
    state.counters["git_disk_x"] = disk.peer_median();
}
BENCHMARK(BM_FirstSyncOfTextVsGit)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
