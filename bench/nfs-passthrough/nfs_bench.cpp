// The loopback NFS server against nfs-ganesha (VFS back end) exporting the
// same backing directory on another loopback port, both driven by the same
// libnfs client code: sequential write and read of a 256 MiB file, creating
// 10k small files, listing a 10k-entry directory and stat of 10k files. Each
// ganesha figure is followed by the ratio ours / ganesha.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nfsc/libnfs.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nfs-passthrough/serve.hpp"
#include "support/must.hpp"
#include "support/remove_tree.hpp"

// Runs five file workloads over NFS against two servers and reports each as a rate. The workloads
// are registered before main, ours ahead of ganesha's for each; run() then looks up the side's
// endpoint in the shared Servers, mounts it with a fresh client, does the workload once and
// records the figure. Order matters twice: our figure must be stored before ganesha's run can show
// a ratio, and the read workload needs the file the write workload left. If ganesha cannot be
// used, its runs are skipped with the reason and ours still count.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench_support::must;

constexpr std::size_t kBigFile = 256u << 20;
constexpr int kManyFiles = 10000;

// A child process, ended with SIGTERM when dropped.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        // These pointers lead into argv's strings, which outlive the spawn; posix_spawn needs the
        // list to end with a null pointer.
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        // posix_spawn does not search PATH, so the first word must be the program's path.
        if (::posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    }
    ~Child() {
        // This guard matters: kill with pid -1 would signal every process this user may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // With WNOHANG, waitpid returns 0 as long as the child has not ended.
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// Succeeds when something on the loopback address accepts a TCP connection; nothing is sent over
// it.
bool port_open(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return open;
}

// A port the system has just handed out (ganesha needs fixed ports).
std::uint16_t free_port() {
    // Binding with port 0 makes the system choose a port, and getsockname reads back which one.
    // The socket is closed again so that ganesha can bind the port itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

struct Endpoint {
    std::string url;  // with the export path and ports
};

// Returns a mounted context that the caller must release with nfs_destroy_context, or null if the
// URL cannot be parsed or the mount fails; in that case nothing is left to release.
nfs_context* connect(const Endpoint& endpoint) {
    nfs_context* context = nfs_init_context();
    nfs_set_dircache(context, 0);  // every stat and listing goes to the server
    nfs_url* url = nfs_parse_url_dir(context, endpoint.url.c_str());
    if (url == nullptr || nfs_mount(context, url->server, url->path) != 0) {
        if (url != nullptr) nfs_destroy_url(url);
        nfs_destroy_context(context);
        return nullptr;
    }
    nfs_destroy_url(url);
    return context;
}

// Both servers over one backing directory; each works in its own subdirectory.
class Servers {
public:
    Servers() : root_(fs::path("/tmp") / ("ql-nfs-bench-" + std::to_string(::getpid()))) {
        // Clears what an earlier process with the same pid may have left, so the listed
        // directories start out empty.
        bench_support::remove_tree(root_);
        fs::create_directories(root_ / "export");
        for (const char* side : {"ours", "ganesha"}) {
            fs::create_directories(root_ / "export" / side / "listed");
            // The files are empty and made straight on the disk before either server starts, so
            // listing and stat do not depend on the create workload.
            for (int i = 0; i < kManyFiles; ++i)
                std::ofstream(root_ / "export" / side / "listed" / ("file-" + std::to_string(i)));
        }
        ours_ = must(quenlatch_nfs::passthrough::serve_directory((root_ / "export").string(), ::getuid()));
        const std::string port = std::to_string(ours_->port());
        // Our server takes NFS and mount requests on one port and is mounted at its root, while
        // ganesha below gets two ports and the full path of the export.
        endpoints_["ours"] = {"nfs://127.0.0.1//?version=3&nfsport=" + port + "&mountport=" + port};
        start_ganesha();
    }
    // Ganesha goes before the port mapper it registered with, and the tree goes last, once nothing
    // serves it. Each Child's reset waits until its process has ended.
    ~Servers() {
        ganesha_.reset();
        rpcbind_.reset();
        ours_.reset();
        bench_support::remove_tree(root_);
    }

    // Empty only for a side that never came up; ours is always entered by the constructor.
    std::optional<Endpoint> endpoint(const std::string& side) const {
        auto found = endpoints_.find(side);
        if (found == endpoints_.end()) return std::nullopt;
        return found->second;
    }
    const std::string& ganesha_problem() const { return ganesha_problem_; }
    fs::path dir(const std::string& side) const { return root_ / "export" / side; }

private:
    void start_ganesha() {
        if (!fs::exists("/usr/bin/ganesha.nfsd")) {
            ganesha_problem_ = "nfs-ganesha is not installed";
            return;
        }
        // ganesha registers its programs with the port mapper and stops when it cannot.
        if (!port_open(111)) rpcbind_ = std::make_unique<Child>(std::vector<std::string>{"/usr/sbin/rpcbind", "-f", "-w"});
        const std::uint16_t nfs_port = free_port(), mount_port = free_port();
        // The temporary stream is closed at the end of this statement, so the whole file is on
        // disk before ganesha is started to read it.
        std::ofstream(root_ / "ganesha.conf")
            << "NFS_CORE_PARAM { NFS_Port = " << nfs_port << "; MNT_Port = " << mount_port
            << "; Bind_addr = 127.0.0.1; Protocols = 3; Enable_NLM = false; Enable_RQUOTA = false; Enable_UDP = false; }\n"
            << "NFSV4 { Graceless = true; }\n"
            << "EXPORT { Export_Id = 1; Path = " << (root_ / "export").string()
            << "; Pseudo = /export; Access_Type = RW; Squash = No_Root_Squash; Protocols = 3; Transports = TCP;"
            << " SecType = sys; FSAL { Name = VFS; } }\n";
        // -F keeps ganesha in the foreground, so the pid Child holds is the server itself and
        // SIGTERM reaches it.
        ganesha_ = std::make_unique<Child>(std::vector<std::string>{
            "/usr/bin/ganesha.nfsd", "-F", "-L", (root_ / "ganesha.log").string(), "-f", (root_ / "ganesha.conf").string(),
            "-p", (root_ / "ganesha.pid").string(), "-N", "NIV_WARN"});
        const Endpoint endpoint{"nfs://127.0.0.1" + (root_ / "export").string() + "?version=3&nfsport=" +
                                std::to_string(nfs_port) + "&mountport=" + std::to_string(mount_port)};
        // Tries a real mount, since an open port would not show that the export is ready. The
        // pauses add up to at most 15 seconds (150 times 100 ms), and the loop stops early if
        // ganesha ends.
        for (int attempt = 0; attempt < 150 && ganesha_->running(); ++attempt) {
            if (nfs_context* context = connect(endpoint)) {
                nfs_destroy_context(context);
                // Entered only after a mount has worked; run() takes a missing entry to mean that
                // ganesha cannot be used.
                endpoints_["ganesha"] = endpoint;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ganesha_problem_ = "nfs-ganesha did not start; see " + (root_ / "ganesha.log").string();
    }

    fs::path root_;
    std::unique_ptr<quenlatch_nfs::NfsServer> ours_;
    std::unique_ptr<Child> rpcbind_;
    std::unique_ptr<Child> ganesha_;
    std::map<std::string, Endpoint> endpoints_;
    std::string ganesha_problem_;
};

// Built by the first benchmark that runs, not at registration, so merely listing the benchmarks
// starts no server.
Servers& servers() {
    static Servers instance;
    return instance;
}

// Figures of our server, for the ratio printed with ganesha's.
std::map<std::string, double>& our_figures() {
    static std::map<std::string, double> figures;
    return figures;
}

using Workload = double (*)(nfs_context*, const std::string& side);  // returns the figure

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double sequential_write(nfs_context* nfs, const std::string& side) {
    const std::string path = "/" + side + "/big.bin";
    // Each write is as large as the server allows, so the number of requests can differ between
    // the servers; at 1 MiB it would be 256.
    std::vector<char> chunk(nfs_get_writemax(nfs), 'w');
    nfsfh* file = nullptr;
    const auto start = std::chrono::steady_clock::now();
    if (nfs_create(nfs, path.c_str(), O_WRONLY | O_TRUNC, 0644, &file) != 0) return 0;
    for (std::size_t done = 0; done < kBigFile; done += chunk.size())
        if (nfs_pwrite(nfs, file, done, chunk.size(), chunk.data()) < 0) return 0;
    // Inside the timed part, so that a server cannot look faster by leaving data it has not yet
    // made stable.
    nfs_fsync(nfs, file);
    nfs_close(nfs, file);
    // Megabytes here are millions of bytes: the file is 268.4 MB, so 2 seconds give about 134
    // MB/s.
    return kBigFile / 1e6 / seconds_since(start);
}

// Reads the file sequential_write left for the same side. Without it the open fails, and the 0
// returned makes run() report a failure.
double sequential_read(nfs_context* nfs, const std::string& side) {
    const std::string path = "/" + side + "/big.bin";
    std::vector<char> chunk(nfs_get_readmax(nfs));
    nfsfh* file = nullptr;
    const auto start = std::chrono::steady_clock::now();
    if (nfs_open(nfs, path.c_str(), O_RDONLY, &file) != 0) return 0;
    std::size_t done = 0;
    // A read may return less than was asked for, so the offset moves on by what arrived; 0 marks
    // the end of the file.
    for (int got; (got = nfs_pread(nfs, file, done, chunk.size(), chunk.data())) > 0;) done += got;
    nfs_close(nfs, file);
    return done / 1e6 / seconds_since(start);
}

double create_small_files(nfs_context* nfs, const std::string& side) {
    // Shared by both sides, so no directory name comes up twice in a process: ours gets created-0
    // and ganesha created-1.
    static int round = 0;
    const std::string dir = "/" + side + "/created-" + std::to_string(round++);
    nfs_mkdir(nfs, dir.c_str());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kManyFiles; ++i) {
        nfsfh* file = nullptr;
        const std::string path = dir + "/small-" + std::to_string(i);
        if (nfs_create(nfs, path.c_str(), O_WRONLY, 0644, &file) != 0) return 0;
        // The text is exactly 64 characters long; the length passed here must change with it.
        nfs_pwrite(nfs, file, 0, 64, "sixty-four bytes of content for each of the ten thousand files..");
        nfs_close(nfs, file);
    }
    return kManyFiles / seconds_since(start);
}

double list_directory(nfs_context* nfs, const std::string& side) {
    const std::string dir = "/" + side + "/listed";
    // libnfs fetches the entries in nfs_opendir and nfs_readdir then walks them in memory, so the
    // clock has to start before the open.
    const auto start = std::chrono::steady_clock::now();
    nfsdir* listing = nullptr;
    if (nfs_opendir(nfs, dir.c_str(), &listing) != 0) return 0;
    int entries = 0;
    while (nfs_readdir(nfs, listing) != nullptr) ++entries;
    nfs_closedir(nfs, listing);
    return entries / seconds_since(start);
}

double stat_files(nfs_context* nfs, const std::string& side) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kManyFiles; ++i) {
        // The names must match those the Servers constructor makes, since one failed stat fails
        // the whole workload.
        const std::string path = "/" + side + "/listed/file-" + std::to_string(i);
        nfs_stat_64 st{};
        if (nfs_stat64(nfs, path.c_str(), &st) != 0) return 0;
    }
    return kManyFiles / seconds_since(start);
}

void run(benchmark::State& state, const std::string& side, const std::string& name, Workload workload,
         const char* unit) {
    const auto endpoint = servers().endpoint(side);
    if (!endpoint) {
        state.SkipWithError(servers().ganesha_problem().c_str());
        return;
    }
    nfs_context* nfs = connect(*endpoint);
    if (nfs == nullptr) {
        state.SkipWithError("the libnfs client could not mount the export");
        return;
    }
    // 0 stands for failure, which is what the workloads return when a step they check goes wrong.
    double figure = 0;
    for (auto _ : state) figure = workload(nfs, side);
    // Released before the figure is checked, so a failed workload does not keep its connection.
    nfs_destroy_context(nfs);
    if (figure == 0) {
        state.SkipWithError("the workload failed");
        return;
    }
    state.counters[unit] = figure;
    // Our figure is only stored here. Ganesha's run divides by its own: 300 against 200 gives 1.5,
    // so above 1 ours is faster. When ours failed or was filtered out, there is no entry and no
    // ratio is shown.
    if (side == "ours")
        our_figures()[name] = figure;
    else if (auto ours = our_figures().find(name); ours != our_figures().end())
        state.counters["ours/ganesha"] = ours->second / figure;
}

void register_pair(const std::string& name, Workload workload, const char* unit) {
    for (const char* side : {"ours", "ganesha"})
        benchmark::RegisterBenchmark((name + "/" + side).c_str(),
                                     [=](benchmark::State& state) { run(state, side, name, workload, unit); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
}

// Initialized before main, so the benchmarks are known when the library starts. They run in this
// order, so the write must stay ahead of the read.
const bool registered = [] {
    register_pair("SequentialWrite256MiB", sequential_write, "MB/s");
    register_pair("SequentialRead256MiB", sequential_read, "MB/s");
    register_pair("Create10kSmallFiles", create_small_files, "files/s");
    register_pair("List10kEntryDirectory", list_directory, "entries/s");
    register_pair("Stat10kFiles", stat_files, "stats/s");
    return true;
}();

}  // namespace
