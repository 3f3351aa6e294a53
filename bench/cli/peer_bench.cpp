// The speed goals of whole commands, each measured in one run against what a
// user would pick instead: `olto-drive` (a new process per command, as a user
// runs it) alternating with git or restic on the same data. Every benchmark
// reports both medians and their ratio as counters (`ours_ms`, `peer_ms`,
// `ratio`), or the figures the goal names. Histories too long to make
// through the command line are written through the store, with the daemon
// stopped, before the commands are timed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "protocol/records/commit_outcome.hpp"
#include "protocol/records/commit_request.hpp"
#include "store/sqlite/workspace.hpp"
#include "support/must.hpp"
#include "support/programs.hpp"

namespace {

using namespace bench_support;
namespace op = quenlatch_protocol::op;
namespace sqlite = quenlatch_store::sqlite;

constexpr int kRounds = 15;
// Rounds of the 256 MiB backup and restore, each some seconds long.
constexpr int kBackupRounds = 5;
// The most operations one commit takes.
constexpr std::size_t kMaxOperations = 100;

// One workspace of the built program in a private HOME, its daemon started.
struct Olto {
    fs::path root;
    std::string workspace;
    std::string program = OLTO_DRIVE_BINARY;

    explicit Olto(const char* name) : root(bench_root(name)), workspace((root / "ws").string()) {
        ::setenv("OLTO_DRIVE_AUTH_FILE", "1", 1);
        run({program, "-w", workspace, "init"});
        run({program, "-w", workspace, "auth", "login", "--passphrase-stdin"}, "a bench local-owner credential\n");
    }
    ~Olto() {
        run({program, "-w", workspace, "shutdown"});
        remove_tree(root);
    }
    std::vector<std::string> command(std::vector<std::string> words) const {
        words.insert(words.begin(), {program, "-w", workspace});
        return words;
    }
    ChildRun operator()(std::vector<std::string> words) const { return run_counted(command(std::move(words))); }

    // Revisions written straight into the store, the daemon stopped; fsync
    // is left out only while the fixture is made.
    void commit_through_store(const std::vector<std::vector<quenlatch_protocol::Operation>>& revisions) const {
        (*this)({"shutdown"});
        auto opened = must(sqlite::Workspace::open(workspace, std::nullopt));
        must(opened.connection().execute("PRAGMA synchronous=OFF;"));
        std::uint64_t head = must(opened.status()).head_revision;
        int count = 0;
        for (const auto& operations : revisions) {
            quenlatch_protocol::CommitRequest request;
            request.base_revision = head;
            request.operation_id = "bench-" + std::to_string(++count);
            request.actor = {"local-owner", "bench", "bench", "bench"};
            request.operations = operations;
            const auto receipt = must(opened.commit(std::move(request), quenlatch_protocol::Grant::owner("local-owner")));
            head = std::get<quenlatch_protocol::CommitOutcome::Committed>(receipt.outcome).revision.sequence;
        }
    }
};

// A git repository made by fast-import from the given stream.
struct Git {
    fs::path repository;
    explicit Git(const fs::path& where, const std::string& fast_import = {}) : repository(where) {
        fs::create_directories(repository);
        run({"git", "init", "-q", "-b", "main"}, {}, repository);
        run({"git", "config", "user.email", "bench@example.invalid"}, {}, repository);
        run({"git", "config", "user.name", "bench"}, {}, repository);
        if (!fast_import.empty()) {
            run({"git", "fast-import", "--quiet"}, fast_import, repository);
            run({"git", "reset", "-q", "--hard", "main"}, {}, repository);
        }
    }
    double operator()(std::vector<std::string> words) const {
        words.insert(words.begin(), "git");
        return run(words, {}, repository);
    }
};

std::string fast_import_data(const std::string& text) {
    return "data " + std::to_string(text.size()) + "\n" + text + "\n";
}

// `revisions` commits, each rewriting one of ten files.
std::string history_stream(int revisions) {
    std::string stream;
    for (int i = 0; i < revisions; ++i) {
        stream += "commit refs/heads/main\ncommitter bench <bench@example.invalid> " +
                  std::to_string(1'700'000'000 + i) + " +0000\n" + fast_import_data("edit " + std::to_string(i));
        stream += "M 644 inline f" + std::to_string(i % 10) + ".txt\n" + fast_import_data("text " + std::to_string(i));
    }
    return stream;
}

std::vector<std::vector<quenlatch_protocol::Operation>> history_revisions(int revisions) {
    std::vector<std::vector<quenlatch_protocol::Operation>> all;
    for (int i = 0; i < revisions; ++i) {
        const std::string text = "text " + std::to_string(i);
        all.push_back({op::Write{"f" + std::to_string(i % 10) + ".txt", {text.begin(), text.end()}, 0644}});
    }
    return all;
}

// The rounds' summary line, and their medians and ratio as counters.
void report(benchmark::State& state, const Rounds& rounds) {
    rounds.print();
    state.counters["ours_ms"] = rounds.ours_median();
    if (rounds.peer().empty()) return;
    state.counters["peer_ms"] = rounds.peer_median();
    state.counters["ratio"] = rounds.ratio();
}

// One small-file write against a warm daemon, and `git commit -a` of one changed file.
void BM_WriteVsGitCommit(benchmark::State& state) {
    Olto olto("qlpw");
    Git git(olto.root / "repo");
    write_text(git.repository / "note.txt", "note\n");
    git({"add", "note.txt"});
    git({"commit", "-q", "-m", "start"});
    olto({"status"});
    const fs::path file = olto.root / "note.txt";
    Rounds rounds("small write", "ms", "git commit -a");
    for (auto _ : state) {
        for (int round = 0; round < 3 * kRounds; ++round) {
            rounds.alternate(
                [&] {
                    write_text(file, "note " + std::to_string(round) + "\n");
                    return olto({"write", "note.txt", "--file", file.string()}).wall_ms;
                },
                [&] {
                    write_text(git.repository / "note.txt", "note " + std::to_string(round) + "\n");
                    return git({"commit", "-q", "-a", "-m", "edit"});
                });
        }
    }
    report(state, rounds);
}
BENCHMARK(BM_WriteVsGitCommit)->Iterations(1)->Unit(benchmark::kMillisecond);

// The first command on a stopped daemon (it starts, opens and verifies the
// workspace), at 11 and at 10k revisions; `git status` beside the first.
void BM_FirstCommandOnStoppedDaemon(benchmark::State& state) {
    const int revisions = static_cast<int>(state.range(0));
    Olto olto("qlpf");
    olto.commit_through_store(history_revisions(revisions - 1));
    std::optional<Git> git;
    if (revisions < 100) git.emplace(olto.root / "repo", history_stream(revisions));
    Rounds rounds("first command at " + std::to_string(revisions) + " revisions, starting the daemon", "ms",
                  "git status");
    const auto first_command = [&] {
        olto({"shutdown"});
        return olto({"status"}).wall_ms;
    };
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            if (git)
                rounds.alternate(first_command, [&] { return (*git)({"status", "--short"}); });
            else
                rounds.add(first_command());
        }
    }
    report(state, rounds);
}
BENCHMARK(BM_FirstCommandOnStoppedDaemon)->Arg(11)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A warm `status` (the daemon running) against `git status` at 11 revisions.
void BM_WarmStatusVsGitStatus(benchmark::State& state) {
    Olto olto("qlpt");
    olto.commit_through_store(history_revisions(10));
    Git git(olto.root / "repo", history_stream(11));
    olto({"status"});
    Rounds rounds("warm status", "ms", "git status");
    for (auto _ : state) {
        for (int round = 0; round < 3 * kRounds; ++round)
            rounds.alternate([&] { return olto({"status"}).wall_ms; }, [&] { return git({"status", "--short"}); });
    }
    report(state, rounds);
}
BENCHMARK(BM_WarmStatusVsGitStatus)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same first command on a workspace whose keys are under a passphrase
// (given on standard input, as a user gives it): the key derivation of the
// client and of the daemon it starts are part of the figure.
void BM_FirstCommandOnStoppedDaemonUnderPassphrase(benchmark::State& state) {
    const fs::path root = bench_root("qlpp");
    const std::string workspace = (root / "ws").string();
    const std::string program = OLTO_DRIVE_BINARY;
    const std::string passphrase = "a bench workspace passphrase\n";
    ::setenv("OLTO_DRIVE_AUTH_FILE", "1", 1);
    const auto command = [&](std::vector<std::string> words) {
        words.insert(words.begin(), {program, "-w", workspace, "--passphrase-stdin"});
        return words;
    };
    run(command({"init", "--key-provider", "passphrase"}), passphrase);
    run(command({"auth", "login", "--passphrase-stdin"}), passphrase + "a bench local-owner credential\n");
    Git git(root / "repo", history_stream(11));
    Rounds rounds("first command under a passphrase, starting the daemon", "ms", "git status");
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            rounds.alternate(
                [&] {
                    run(command({"shutdown"}), passphrase);
                    return run(command({"status"}), passphrase);
                },
                [&] { return git({"status", "--short"}); });
        }
    }
    run(command({"shutdown"}), passphrase);
    remove_tree(root);
    report(state, rounds);
}
BENCHMARK(BM_FirstCommandOnStoppedDaemonUnderPassphrase)->Iterations(1)->Unit(benchmark::kMillisecond);

// `log --limit 50` at 10k revisions against `git log -50` and against a warm `status`.
void BM_LogLimit50At10kRevisions(benchmark::State& state) {
    Olto olto("qlpl");
    olto.commit_through_store(history_revisions(9'999));
    Git git(olto.root / "repo", history_stream(10'000));
    olto({"status"});
    Rounds rounds("log --limit 50 at 10,000 revisions", "ms", "git log -50");
    std::vector<double> status;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            rounds.alternate([&] { return olto({"log", "--limit", "50"}).wall_ms; }, [&] { return git({"log", "-50"}); });
            status.push_back(olto({"status"}).wall_ms);
        }
    }
    report(state, rounds);
    state.counters["warm_status_ms"] = quantile(status, 0.5);
    state.counters["ratio_to_status"] = rounds.ours_median() / quantile(status, 0.5);
}
BENCHMARK(BM_LogLimit50At10kRevisions)->Iterations(1)->Unit(benchmark::kMillisecond);

// `overview`, which the desktop app runs every 30 seconds, against a warm
// `status` in the same run, at 11 and 10k revisions, with a synchronized
// folder and a stored speed measurement; `ratio` = overview / status (goal: at most 2).
void BM_OverviewVsWarmStatus(benchmark::State& state) {
    Olto olto("qlpo");
    olto.commit_through_store(history_revisions(static_cast<int>(state.range(0)) - 1));
    const std::string drive = (olto.root / "Drive").string();
    olto({"mount", "--destination", drive});
    olto({"speed", "--destination", drive});
    Rounds rounds("overview at " + std::to_string(state.range(0)) + " revisions", "ms", "warm status");
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round)
            rounds.alternate([&] { return olto({"overview", "--destination", drive}).wall_ms; },
                             [&] { return olto({"status"}).wall_ms; });
    }
    report(state, rounds);
}
BENCHMARK(BM_OverviewVsWarmStatus)->Arg(11)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// `ls DIR` of a directory of 201 entries (itself and 200 files) and of one of
// 21, in a tree of 20k files, against `git ls-tree`; with 0, `ls` of the whole
// tree (a reply of several MB) against `git ls-tree -r`.
void BM_ListDirectoryIn20kTree(benchmark::State& state) {
    const bool whole_tree = state.range(0) == 0;
    const int files_per_directory = whole_tree ? 200 : static_cast<int>(state.range(0));
    Olto olto("qlps");
    std::vector<std::vector<quenlatch_protocol::Operation>> revisions;
    std::string stream = "blob\nmark :1\n" + fast_import_data("x") +
                         "commit refs/heads/main\ncommitter bench <bench@example.invalid> 1700000000 +0000\n" +
                         fast_import_data("tree");
    const quenlatch_protocol::Bytes content{'x'};
    int total = 0;
    for (int directory = 0; total < 20'000; ++directory) {
        const int files = directory == 0 ? files_per_directory : 200;
        char name[16];
        std::snprintf(name, sizeof name, "d%03d", directory);
        revisions.push_back({op::CreateDir{name, 0755}});
        for (int file = 0; file < files; ++file, ++total) {
            const std::string path = std::string(name) + "/f" + std::to_string(file);
            if (revisions.back().size() == kMaxOperations) revisions.emplace_back();
            revisions.back().push_back(op::Write{path, content, 0644});
            stream += "M 644 :1 " + path + "\n";
        }
    }
    olto.commit_through_store(revisions);
    Git git(olto.root / "repo", stream);
    olto({"status"});
    Rounds rounds(whole_tree ? "ls of a 20,000-file tree"
                             : "ls DIR of " + std::to_string(files_per_directory + 1) + " entries in a 20,000-file tree",
                  "ms", whole_tree ? "git ls-tree -r" : "git ls-tree");
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            if (whole_tree)
                rounds.alternate([&] { return olto({"ls"}).wall_ms; }, [&] { return git({"ls-tree", "-r", "HEAD"}); });
            else
                rounds.alternate([&] { return olto({"ls", "d000"}).wall_ms; },
                                 [&] { return git({"ls-tree", "HEAD", "d000/"}); });
        }
    }
    report(state, rounds);
}
BENCHMARK(BM_ListDirectoryIn20kTree)->Arg(200)->Arg(20)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// The daemon of the workspace: its process id, found by its command line.
std::optional<int> daemon_pid(const std::string& workspace) {
    for (const auto& item : fs::directory_iterator("/proc")) {
        const std::string name = item.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(item.path() / "cmdline");
        std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (line.find(workspace + '\0' + "daemon") != std::string::npos) return std::stoi(name);
    }
    return std::nullopt;
}

// A field of /proc/PID/status or /proc/PID/io, as a number.
std::uint64_t proc_field(int pid, const char* file, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
    return 0;
}

// 128 MiB of text (a made-up vocabulary) or of random bytes.
std::string large_content(bool text, int seed = 0) {
    std::mt19937_64 random(11 + static_cast<unsigned>(seed));
    std::string content;
    content.reserve(128u << 20);
    if (!text) {
        while (content.size() < (128u << 20)) {
            const std::uint64_t word = random();
            content.append(reinterpret_cast<const char*>(&word), sizeof word);
        }
        return content;
    }
    std::vector<std::string> words;
    for (int i = 0; i < 5000; ++i) {
        std::string word;
        for (int n = 3 + static_cast<int>(random() % 6); n > 0; --n) word += static_cast<char>('a' + random() % 26);
        words.push_back(word);
    }
    while (content.size() < (128u << 20)) {
        content += words[random() % words.size()];
        content += random() % 12 == 0 ? '\n' : ' ';
    }
    content.resize(128u << 20);
    return content;
}

// `write` of a 128 MiB file against `restic backup` of it: wall time, the
// bytes the writer sent to storage against what is finally stored, the disk
// taken, and peak memory (the daemon's against restic's).
void BM_LargeWriteVsRestic(benchmark::State& state) {
    const bool text = state.range(0) == 1;
    Olto olto("qlpr");
    const fs::path file = olto.root / "large.bin";
    {
        std::ofstream(file, std::ios::binary) << large_content(text, 0);
    }
    const std::string repository = (olto.root / "restic").string();
    ::setenv("RESTIC_PASSWORD", "a bench repository password", 1);
    ::setenv("RESTIC_CACHE_DIR", (olto.root / "restic-cache").c_str(), 1);
    run({"restic", "-q", "init", "--repo", repository});
    Rounds rounds(std::string("write of 128 MiB of ") + (text ? "text" : "random bytes"), "ms", "restic backup");
    double ours_written = 0, peer_written = 0, ours_peak = 0, peer_peak = 0;
    int round = 0;
    for (auto _ : state) {
        for (; round < 2; ++round) {
            if (round > 0) {
                // New content for both, so that neither finds the last round's chunks again.
                std::ofstream(file, std::ios::binary) << large_content(text, round);
            }
            olto({"shutdown"});
            olto({"status"});  // a fresh daemon, so its peak is this write's
            const auto pid = daemon_pid(olto.workspace);
            if (!pid) std::abort();
            const std::uint64_t written_before = proc_field(*pid, "io", "write_bytes");
            const double ours = olto({"write", "large-" + std::to_string(round) + ".bin", "--file", file.string()}).wall_ms;
            ours_written = static_cast<double>(proc_field(*pid, "io", "write_bytes") - written_before);
            ours_peak = static_cast<double>(proc_field(*pid, "status", "VmHWM")) / 1024;
            // restic's writes reach the disk after it exits, so its repository's growth is what it wrote.
            const std::uintmax_t repository_before = disk_usage(repository);
            const ChildRun restic = run_with_peak({"restic", "-q", "backup", "--repo", repository, file.string()});
            rounds.add(ours, restic.wall_ms);
            peer_written = static_cast<double>(disk_usage(repository) - repository_before);
            peer_peak = static_cast<double>(restic.peak_rss_kib) / 1024;
        }
    }
    olto({"shutdown"});  // the last connection folds the WAL into the database
    report(state, rounds);
    const double stored = static_cast<double>(disk_usage(olto.workspace)) / 2;  // two copies were written
    state.counters["ours_written_MiB"] = ours_written / (1 << 20);
    state.counters["peer_written_MiB"] = peer_written / (1 << 20);
    state.counters["written_per_stored"] = ours_written / stored;
    state.counters["ours_disk_MiB"] = static_cast<double>(disk_usage(olto.workspace)) / (1 << 20);
    state.counters["peer_disk_MiB"] = static_cast<double>(disk_usage(repository)) / (1 << 20);
    state.counters["ours_peak_MiB"] = ours_peak;
    state.counters["peer_peak_MiB"] = peer_peak;
}
BENCHMARK(BM_LargeWriteVsRestic)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// `backup` and `restore` of a workspace holding 256 MiB (128 MiB of text, 128
// MiB of random bytes) against `restic backup` / `restic restore` of the same
// two files, alternating over kBackupRounds rounds: wall time, MB/s and peak
// memory (the daemon's for backup, the command's for restore; restic's own)
// for each, medians, and the ratios of the times.
void BM_BackupRestoreVsRestic(benchmark::State& state) {
    Olto olto("qlpb");
    const fs::path plain = olto.root / "plain";
    fs::create_directories(plain);
    for (const bool text : {true, false}) {
        const fs::path file = plain / (text ? "text.txt" : "random.bin");
        std::ofstream(file, std::ios::binary) << large_content(text);
        olto({"write", file.filename().string(), "--file", file.string()});
    }
    const double mebibytes = static_cast<double>(disk_usage(plain)) / (1 << 20);
    const std::string repository = (olto.root / "restic").string();
    ::setenv("RESTIC_PASSWORD", "a bench repository password", 1);
    ::setenv("RESTIC_CACHE_DIR", (olto.root / "restic-cache").c_str(), 1);
    const fs::path bundle = olto.root / "ws.qlb";
    const fs::path reply = olto.root / "backup.json";
    const fs::path credential = olto.root / "credential.txt";
    const fs::path restored = olto.root / "restored";
    const fs::path restic_out = olto.root / "restic-out";
    Rounds backups("backup of 256 MiB", "ms", "restic backup");
    Rounds restores("restore of 256 MiB", "ms", "restic restore");
    std::vector<double> backup_peak, restic_backup_peak, restore_peak, restic_restore_peak;
    for (auto _ : state) {
        for (int round = 0; round < kBackupRounds; ++round) {
            // Each round starts from nothing on both sides: restic backs up
            // into a new repository, as ours into a new bundle.
            remove_tree(repository);
            remove_tree(restored);
            remove_tree(restic_out);
            fs::remove(bundle);
            run({"restic", "-q", "init", "--repo", repository});
            backups.alternate(
                [&] {
                    olto({"shutdown"});
                    olto({"status"});  // a fresh daemon, so its peak is the backup's
                    const auto pid = daemon_pid(olto.workspace);
                    if (!pid) std::abort();
                    const ChildRun backup = run_counted(olto.command({"backup", bundle.string()}), {}, {}, reply);
                    backup_peak.push_back(static_cast<double>(proc_field(*pid, "status", "VmHWM")) / 1024);
                    return backup.wall_ms;
                },
                [&] {
                    const ChildRun restic = run_with_peak({"restic", "-q", "backup", "--repo", repository, plain.string()});
                    restic_backup_peak.push_back(static_cast<double>(restic.peak_rss_kib) / 1024);
                    return restic.wall_ms;
                });

            // The credential the backup printed, for the restore.
            std::ifstream in(reply);
            const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string key = "\"recovery_credential\": \"";
            const std::size_t start = printed.find(key);
            if (start == std::string::npos) std::abort();
            const std::size_t begin = start + key.size();
            write_text(credential, printed.substr(begin, printed.find('"', begin) - begin));
            restores.alternate(
                [&] {
                    const ChildRun restore = run_with_peak(olto.command(
                        {"restore", bundle.string(), restored.string(), "--recovery-file", credential.string()}));
                    restore_peak.push_back(static_cast<double>(restore.peak_rss_kib) / 1024);
                    return restore.wall_ms;
                },
                [&] {
                    const ChildRun restic = run_with_peak(
                        {"restic", "-q", "restore", "latest", "--repo", repository, "--target", restic_out.string()});
                    restic_restore_peak.push_back(static_cast<double>(restic.peak_rss_kib) / 1024);
                    return restic.wall_ms;
                });
        }
    }
    const auto figures = [&](const char* name, const Rounds& rounds, const std::vector<double>& ours_peak,
                             const std::vector<double>& peer_peak) {
        rounds.print();
        const std::string prefix(name);
        state.counters[prefix + "_ours_ms"] = rounds.ours_median();
        state.counters[prefix + "_peer_ms"] = rounds.peer_median();
        state.counters[prefix + "_ratio"] = rounds.ratio();
        state.counters[prefix + "_ours_MBps"] = mebibytes / (rounds.ours_median() / 1000);
        state.counters[prefix + "_peer_MBps"] = mebibytes / (rounds.peer_median() / 1000);
        state.counters[prefix + "_ours_peak_MiB"] = quantile(ours_peak, 0.5);
        state.counters[prefix + "_peer_peak_MiB"] = quantile(peer_peak, 0.5);
    };
    figures("backup", backups, backup_peak, restic_backup_peak);
    figures("restore", restores, restore_peak, restic_restore_peak);
    state.counters["bundle_MiB"] = static_cast<double>(fs::file_size(bundle)) / (1 << 20);
}
BENCHMARK(BM_BackupRestoreVsRestic)->Iterations(1)->Unit(benchmark::kMillisecond);

// `checkout` and `export` of one large file (512 MiB of random bytes,
// `OLTO_BENCH_CHECKOUT_MIB` sets another size) against `restic restore` of it:
// wall time and peak memory, the daemon's (a fresh one, so that its peak is
// this command's) against restic's (goal: at most 64 MiB whatever the size).
void BM_CheckoutLargeFileVsResticRestore(benchmark::State& state) {
    const char* configured = std::getenv("OLTO_BENCH_CHECKOUT_MIB");
    const std::size_t mebibytes = configured != nullptr ? std::stoul(configured) : 512;
    Olto olto("qlpc");
    const fs::path plain = olto.root / "plain";
    fs::create_directories(plain);
    {
        std::ofstream out(plain / "large.bin", std::ios::binary);
        std::mt19937_64 random(5);
        std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
        for (std::size_t i = 0; i < mebibytes; ++i) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    olto({"write", "large.bin", "--file", (plain / "large.bin").string()});
    const std::string repository = (olto.root / "restic").string();
    ::setenv("RESTIC_PASSWORD", "a bench repository password", 1);
    ::setenv("RESTIC_CACHE_DIR", (olto.root / "restic-cache").c_str(), 1);
    run({"restic", "-q", "init", "--repo", repository});
    run({"restic", "-q", "backup", "--repo", repository, plain.string()});
    for (auto _ : state) {
        const auto fresh_daemon = [&] {
            olto({"shutdown"});
            olto({"status"});
            const auto pid = daemon_pid(olto.workspace);
            if (!pid) std::abort();
            return *pid;
        };
        int pid = fresh_daemon();
        const ChildRun checkout = olto({"checkout", (olto.root / "checkout").string()});
        const double checkout_peak = static_cast<double>(proc_field(pid, "status", "VmHWM")) / 1024;
        pid = fresh_daemon();
        const ChildRun exported = olto({"export", (olto.root / "export").string()});
        const double export_peak = static_cast<double>(proc_field(pid, "status", "VmHWM")) / 1024;
        const ChildRun restic = run_with_peak(
            {"restic", "-q", "restore", "latest", "--repo", repository, "--target", (olto.root / "restic-out").string()});
        state.counters["checkout_ms"] = checkout.wall_ms;
        state.counters["export_ms"] = exported.wall_ms;
        state.counters["peer_ms"] = restic.wall_ms;
        state.counters["ratio"] = checkout.wall_ms / restic.wall_ms;
        state.counters["checkout_peak_MiB"] = checkout_peak;
        state.counters["export_peak_MiB"] = export_peak;
        state.counters["peer_peak_MiB"] = static_cast<double>(restic.peak_rss_kib) / 1024;
        state.counters["file_MiB"] = static_cast<double>(mebibytes);
    }
}
BENCHMARK(BM_CheckoutLargeFileVsResticRestore)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
