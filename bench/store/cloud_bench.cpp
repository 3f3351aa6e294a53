// `cloud publish` of a workspace holding half compressible text and half
// random bytes, beside `restic backup` of the same plaintext, both against
// the same s3rver in the same run; then the second publish and backup after
// one file changed. A counting proxy in front of s3rver sees every request
// of both: MB/s, requests, bytes sent to the bucket, peak memory, ratios.
// OLTO_CLOUD_BENCH_MIB sets the size (default 256); with
// OLTO_CLOUD_BENCH_REQUESTS set, the proxy prints each request of the second
// runs (head bytes, body bytes as sent, request line) on standard error.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "s3rver_peer.hpp"
#include "store/cloud/publish.hpp"
#include "store/sqlite/ids.hpp"
#include "support/programs.hpp"

namespace {

namespace fs = std::filesystem;
namespace cloud = quenlatch_store::cloud;
namespace sqlite = quenlatch_store::sqlite;
using store_bench::Fixture;
using store_bench::must;

// Publishes a workspace and backs up the same files with restic, first in full and then after one
// file was rewritten, and reports both side by side. write_files keeps the workspace and a plain
// directory equal, so both tools get the same plaintext. CountingProxy relays their traffic on
// background threads and counts it; the benchmark resets the counters before a run and reads them
// right after it. This works because the runs follow one another and never overlap. Sizes are
// whole files of this many bytes.
constexpr std::size_t kFileBytes = 4 * 1'048'576;
constexpr std::string_view kCredential = "benchmark owner credential";

// Unset gives 256. Text that isn't a number parses as 0 and is raised to the minimum of 8, which
// makes two files: one of text and one of random bytes.
std::size_t total_mib() {
    const char* given = std::getenv("OLTO_CLOUD_BENCH_MIB");
    return given != nullptr ? std::max<std::size_t>(8, std::strtoul(given, nullptr, 10)) : 256;
}

// Words from a small vocabulary: text that compresses about as prose does.
std::string text_file(unsigned seed) {
    static const char* kWords[] = {"snapshot", "bucket", "the", "of", "workspace", "revision", "encrypted",
                                   "and", "a", "blob", "manifest", "restore", "publish", "to", "object"};
    // Seeded by the caller: the same seed gives the same text, and another seed gives another
    // text.
    std::mt19937 random(seed);
    std::string text;
    text.reserve(kFileBytes);
    while (text.size() < kFileBytes) {
        text += kWords[random() % std::size(kWords)];
        // About one separator in twelve is a line break, the rest are spaces.
        text += random() % 12 == 0 ? '\n' : ' ';
    }
    // The last word may run past the end, so the text is cut to the exact size.
    text.resize(kFileBytes);
    return text;
}

std::string random_file(unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(kFileBytes, '\0');
    // Fills eight bytes per draw. 4,194,304 is a multiple of 8, so 524,288 draws cover the file
    // and no zero bytes are left at the end.
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    return bytes;
}

// An HTTP relay in front of s3rver that counts the requests and the bytes
// each client sends. restic signs its uploads over plain HTTP in the
// streaming ("aws-chunked") form, which s3rver would store with its chunk
// framing, so such a body is passed on decoded; it is counted as sent.
class CountingProxy {
public:
    // Port 0 lets the system choose a free port, and getsockname then reads back which one it was.
    // The socket is listening before the constructor returns, so a client can connect at once. A
    // failure here aborts the program, as there would be nothing to measure.
    explicit CountingProxy(int upstream_port) : upstream_port_(upstream_port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        // Accepting runs on a thread of its own, so the benchmark can go on to start its clients.
        std::thread([this] { accept_loop(); }).detach();
    }
    int port() const { return port_; }
    // The relay threads add to the counters while the benchmark's thread reads them, hence the
    // atomics.
    std::uint64_t requests() const { return requests_.load(); }
    std::uint64_t bytes_up() const { return bytes_up_.load(); }
    // Counting starts again; `phase` names what follows in the request log.
    void reset(const char* phase = nullptr) {
        // Call it between runs: a request still under way would be counted for the next one.
        requests_ = 0;
        bytes_up_ = 0;
        // Logging goes off on every reset and comes back only for a named phase with the variable
        // set. The first publish and backup pass no name, so they are never listed.
        logging_ = false;
        if (phase == nullptr || std::getenv("OLTO_CLOUD_BENCH_REQUESTS") == nullptr) return;
        std::fprintf(stderr, "== %s\n", phase);
        // Switched on after the heading is printed, so that no request appears above it.
        logging_ = true;
    }

private:
    // Port and address are converted to network byte order, as the socket calls expect.
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return address;
    }

    // Each client connection gets its own connection to s3rver and two threads, one for each
    // direction, so a slow upload doesn't hold up the answers or other connections.
    void accept_loop() {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = loopback(upstream_port_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                ::close(server);
                // s3rver refused the connection: both sockets are closed, so the client sees its
                // connection end, and the loop waits for the next.
                continue;
            }
            std::thread([this, client, server] { requests_up(client, server); }).detach();
            std::thread([client, server] { answers_down(server, client); }).detach();
        }
    }

    // Buffered reads from one socket.
    struct Reader {
        int fd;
        // Bytes read from the socket but not yet taken. A read can bring the start of the next
        // request along with the current one, and it waits here for the next call.
        std::string buffered;
        // False at the end of the stream and on a read error alike.
        bool fill() {
            char chunk[1 << 16];
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0) return false;
            buffered.append(chunk, static_cast<std::size_t>(got));
            return true;
        }
        // Gives exactly count bytes, reading more as needed. If the stream ends first, out is left
        // as it was. A count of 0 succeeds without reading.
        bool take(std::size_t count, std::string& out) {
            while (buffered.size() < count)
                if (!fill()) return false;
            out = buffered.substr(0, count);
            buffered.erase(0, count);
            return true;
        }
        // The terminator is part of the result: for "GET / HTTP/1.1\r\n\r\n" it is found at 14,
        // and 14 + 4 = 18 bytes are taken.
        bool take_until(std::string_view end, std::string& out) {
            std::size_t at;
            while ((at = buffered.find(end)) == std::string::npos)
                if (!fill()) return false;
            return take(at + end.size(), out);
        }
    };

    // A write may accept part of the bytes, so it is repeated with the rest. Empty input succeeds
    // at once, which is the case of a request without a body.
    static bool send_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The value of a header in a request head, names compared without case.
    static std::optional<std::string> header(const std::string& head, std::string_view name) {
        // The search runs on a lower-case copy of the same length, so positions found there fit
        // the original, from which the value is cut with its case kept.
        std::string lower = head;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The leading line break ties the match to the start of a line. Without it,
        // "content-length" would also be found inside "x-amz-decoded-content-length". The name has
        // to be given in lower case.
        const std::string key = "\r\n" + std::string(name) + ":";
        const auto at = lower.find(key);
        if (at == std::string::npos) return std::nullopt;
        const auto start = head.find_first_not_of(' ', at + key.size());
        return head.substr(start, head.find("\r\n", start) - start);
    }

    // The head without the named headers, and with those given added.
    static std::string rewritten(const std::string& head, const std::vector<std::string>& dropped,
                                 const std::vector<std::string>& added) {
        std::string out;
        std::size_t at = 0;
        // Goes line by line up to the blank line that ends the head, where the next break is found
        // right at the current position.
        for (std::size_t end; (end = head.find("\r\n", at)) != std::string::npos && end != at; at = end + 2) {
            std::string line = head.substr(at, end - at), lower = line;
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The colon makes the whole name match, not just its beginning. The request line
            // passes through, as it starts with none of the names. Names to drop must be in lower
            // case.
            if (std::ranges::none_of(dropped, [&](const std::string& name) { return lower.starts_with(name + ":"); }))
                out += line + "\r\n";
        }
        for (const auto& line : added) out += line + "\r\n";
        // The loop stopped before the blank line, so it is put back here, after the added headers.
        return out + "\r\n";
    }

    // "size;chunk-signature=...\r\n" data "\r\n", ending with a chunk of size 0.
    static std::string decoded(const std::string& body) {
        std::string out;
        for (std::size_t at = 0; at < body.size();) {
            const std::size_t line_end = body.find("\r\n", at);
            // The size is hexadecimal and ends at the semicolon. For
            // "5;chunk-signature=ab\r\nhello\r\n" the line ends at 20, the data are the 5 bytes
            // from 22, and the next chunk starts at 20 + 2 + 5 + 2 = 29.
            const std::size_t size = std::stoul(body.substr(at, body.find(';', at) - at), nullptr, 16);
            // The final chunk carries no data; whatever follows it is dropped.
            if (size == 0) break;
            out.append(body, line_end + 2, size);
            at = line_end + 2 + size + 2;
        }
        return out;
    }

    // Handles the requests of one connection in turn, until the client stops sending or a socket
    // fails.
    void requests_up(int client, int server) {
        Reader reader{client, {}};
        for (std::string head; reader.take_until("\r\n\r\n", head);) {
            const auto length = header(head, "content-length");
            std::string body;
            // A request without a Content-Length is passed on with an empty body. One that breaks
            // off in the middle of its body is neither counted nor forwarded.
            if (length && !reader.take(std::stoul(*length), body)) break;
            // Counted before any rewriting, so the totals hold the head and the body as the client
            // sent them, chunk framing included.
            ++requests_;
            bytes_up_ += head.size() + body.size();
            if (logging_)
                std::fprintf(stderr, "%zu %zu %s\n", head.size(), body.size(), head.substr(0, head.find("\r\n")).c_str());
            if (header(head, "x-amz-content-sha256").value_or("").starts_with("STREAMING-")) {
                // Decoded first, because the new Content-Length is the size of the decoded body.
                body = decoded(body);
                // These headers describe the chunked form and would be wrong for the plain body,
                // so they are dropped, and the length and payload marker are given anew.
                head = rewritten(head, {"content-length", "content-encoding", "x-amz-decoded-content-length",
                                        "x-amz-content-sha256"},
                                 {"Content-Length: " + std::to_string(body.size()),
                                  "x-amz-content-sha256: UNSIGNED-PAYLOAD"});
            }
            if (!send_all(server, head) || !send_all(server, body)) break;
        }
        ::shutdown(server, SHUT_WR);
    }

    // Copies the answers unread and uncounted. It is the one that closes both sockets: requests_up
    // merely ends the sending side towards s3rver, so answers still on their way can reach the
    // client.
    static void answers_down(int server, int client) {
        char chunk[1 << 16];
        for (ssize_t got; (got = ::read(server, chunk, sizeof chunk)) > 0;)
            if (!send_all(client, std::string_view(chunk, static_cast<std::size_t>(got)))) break;
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        ::close(server);
    }

    int upstream_port_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<std::uint64_t> requests_{0};
    std::atomic<std::uint64_t> bytes_up_{0};
    // Read by the relay threads for each request and set by reset on the benchmark's thread.
    std::atomic<bool> logging_{false};
};

// A file written through a resumable upload, as large files are.
quenlatch_protocol::Operation upload(sqlite::Workspace& workspace, const std::string& path, const std::string& bytes) {
    // The upload is opened with its total size, filled part by part and sealed. The file gets its
    // path when the caller commits the returned operation, which names the upload by its id.
    const auto receipt = must(workspace.begin_upload(bytes.size(), std::nullopt));
    constexpr std::size_t kPart = 1'048'576;
    // A file of 4 MiB goes up as parts 0 to 3. substr shortens the last part when the size isn't a
    // multiple of 1 MiB, and empty content sends no parts.
    for (std::size_t at = 0, index = 0; at < bytes.size(); at += kPart, ++index)
        must(workspace.upload_part(receipt.upload_id, static_cast<std::uint32_t>(index),
                                   quenlatch_crypto::bytes_of(std::string_view(bytes).substr(at, kPart))));
    must(workspace.seal_upload(receipt.upload_id));
    return quenlatch_protocol::op::WriteUpload{path, receipt.upload_id, 0644};
}

void commit(sqlite::Workspace& workspace, std::vector<quenlatch_protocol::Operation> operations) {
    quenlatch_protocol::CommitRequest request;
    // The request names the current head as its base, so it is read again for each commit.
    request.base_revision = must(workspace.status()).head_revision;
    request.operation_id = must(sqlite::random_uuid());
    request.actor = {"local-owner", "bench", "bench", "cloud benchmark"};
    request.operations = std::move(operations);
    must(workspace.commit(std::move(request), quenlatch_protocol::Grant::owner("local-owner")));
}

// Each file into the workspace (one commit) and as plain files for restic.
void write_files(sqlite::Workspace& workspace, const fs::path& plain, const std::vector<std::string>& names,
                 const std::vector<std::string>& contents) {
    // names and contents run in parallel: contents[i] belongs to names[i].
    std::vector<quenlatch_protocol::Operation> operations;
    for (std::size_t i = 0; i < names.size(); ++i) {
        operations.push_back(upload(workspace, names[i], contents[i]));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before restic can read it. Opening it cuts an existing file to nothing, which
        // lets the second call replace the first text.
        std::ofstream(plain / names[i], std::ios::binary) << contents[i];
    }
    // One commit after the loop, so the workspace moves from one full set of files to the next in
    // a single revision.
    commit(workspace, std::move(operations));
}

// The highest memory use of this process since it started, in KiB on Linux. It never goes down, so
// it includes the test data held in memory as well as the publish itself.
long own_peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_CloudPublishBesideResticBackup(benchmark::State& state) {
    Fixture fixture;
    store_test::S3rverPeer peer(fixture.root / "s3rver", "snapshots");
    if (!peer.available()) {
        // Without s3rver there is nothing to compare, so the benchmark is reported as skipped with
        // an error.
        state.SkipWithError("s3rver did not start");
        return;
    }
    // The port is what follows the last colon; the first one belongs to the scheme.
    CountingProxy proxy(std::stoi(peer.base_url().substr(peer.base_url().rfind(':') + 1)));
    // The proxy's address, not s3rver's, is handed out, so that the traffic is counted. The
    // variables are set before restic is first started, since child processes inherit them.
    const std::string url = "http://127.0.0.1:" + std::to_string(proxy.port());
    ::setenv("OLTO_DRIVE_OBJECT_STORE_URL", url.c_str(), 1);
    ::setenv("AWS_ACCESS_KEY_ID", store_test::S3rverPeer::kAccessKeyId, 1);
    ::setenv("AWS_SECRET_ACCESS_KEY", store_test::S3rverPeer::kSecretAccessKey, 1);
    ::setenv("RESTIC_PASSWORD", "benchmark restic password", 1);
    ::setenv("RESTIC_CACHE_DIR", (fixture.root / "restic-cache").c_str(), 1);

    // Files are 4 MiB each: the default 256 makes 64 files, and a size that isn't a multiple of 4
    // is rounded down.
    const std::size_t files = total_mib() / 4;
    const fs::path plain = fixture.root / "plain";
    fs::create_directories(plain);
    auto workspace = must(sqlite::Workspace::create(fixture.root / "ws", "file", std::nullopt));
    std::vector<std::string> names, contents;
    for (std::size_t i = 0; i < files; ++i) {
        // Even numbers are text and odd ones random bytes: text-0.txt, random-1.bin, text-2.txt.
        names.push_back((i % 2 == 0 ? "text-" : "random-") + std::to_string(i) + (i % 2 == 0 ? ".txt" : ".bin"));
        // The index is the seed, so files of the same kind differ from one another.
        contents.push_back(i % 2 == 0 ? text_file(static_cast<unsigned>(i)) : random_file(static_cast<unsigned>(i)));
    }
    write_files(workspace, plain, names, contents);
    const auto client = must(cloud::R2Client::with_credentials(
        cloud::R2Config{"account", "snapshots"},
        {quenlatch_crypto::SecretText(store_test::S3rverPeer::kAccessKeyId),
         quenlatch_crypto::SecretText(store_test::S3rverPeer::kSecretAccessKey)}));
    const std::string repository = "s3:" + url + "/snapshots/restic";
    // Creating the repository is setup: the reset at the start of the loop clears its requests
    // from the counts.
    bench_support::run_counted({"restic", "-r", repository, "init"});
    // Decimal megabytes: 64 files are 268,435,456 bytes, or about 268.4.
    const double megabytes = static_cast<double>(files * kFileBytes) / 1e6;

    for (auto _ : state) {
        proxy.reset();
        auto start = std::chrono::steady_clock::now();
        const auto first = must(cloud::publish_with_client(workspace, client, kCredential));
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Read before restic starts, as both tools share the one pair of counters.
        const auto ours_requests = proxy.requests(), ours_bytes = proxy.bytes_up();

        proxy.reset();
        // Run inside the plain directory and given ".", so restic backs up the same files that
        // were committed to the workspace.
        const auto restic = bench_support::run_with_peak({"restic", "-r", repository, "backup", "--quiet", "."}, {}, plain);
        const auto restic_requests = proxy.requests(), restic_bytes = proxy.bytes_up();

        // One file changed: a new text file's content in the workspace and on disk.
        write_files(workspace, plain, {names[0]}, {text_file(1'000)});
        // The reset follows the rewriting of the first file, so what is counted and timed from
        // here is the publish alone. The name turns on the request log if the variable is set.
        proxy.reset("second olto publish");
        start = std::chrono::steady_clock::now();
        const auto second = must(cloud::publish_with_client(workspace, client, kCredential));
        const double ours_again = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto ours_again_requests = proxy.requests(), ours_again_bytes = proxy.bytes_up();
        proxy.reset("second restic backup");
        // The same command as the first backup; the repository now holds the earlier snapshot.
        const auto restic_again =
            bench_support::run_counted({"restic", "-r", repository, "backup", "--quiet", "."}, {}, plain);
        const auto restic_again_requests = proxy.requests(), restic_again_bytes = proxy.bytes_up();

        // Milliseconds to seconds, to match the publish times.
        const double restic_s = restic.wall_ms / 1e3, restic_again_s = restic_again.wall_ms / 1e3;
        state.counters["MB"] = megabytes;
        state.counters["olto_MB_per_s"] = megabytes / ours;
        state.counters["restic_MB_per_s"] = megabytes / restic_s;
        // Both handle the same amount of data, so the ratio of times is the ratio of speeds:
        // restic at 10 s against a publish of 5 s gives 2. Above 1 the publish is faster.
        state.counters["olto_over_restic_throughput"] = restic_s / ours;
        state.counters["olto_requests"] = static_cast<double>(ours_requests);
        state.counters["restic_requests"] = static_cast<double>(restic_requests);
        state.counters["olto_bytes_up"] = static_cast<double>(ours_bytes);
        state.counters["restic_bytes_up"] = static_cast<double>(restic_bytes);
        state.counters["olto_blobs_uploaded"] = static_cast<double>(first.extents_uploaded);
        // Covers this whole process up to here, both publishes and the generated contents
        // included, while restic's figure below is that of its first backup. Keep this in mind
        // when comparing the two.
        state.counters["olto_peak_rss_KiB"] = static_cast<double>(own_peak_rss_kib());
        state.counters["restic_peak_rss_KiB"] = static_cast<double>(restic.peak_rss_kib);
        state.counters["again_olto_s"] = ours_again;
        state.counters["again_restic_s"] = restic_again_s;
        state.counters["again_olto_requests"] = static_cast<double>(ours_again_requests);
        state.counters["again_restic_requests"] = static_cast<double>(restic_again_requests);
        state.counters["again_olto_bytes_up"] = static_cast<double>(ours_again_bytes);
        state.counters["again_restic_bytes_up"] = static_cast<double>(restic_again_bytes);
        state.counters["again_olto_blobs_uploaded"] = static_cast<double>(second.extents_uploaded);
        state.counters["again_olto_snapshot_bytes"] = static_cast<double>(second.snapshot_bytes);
        // Below 1 means that the second publish sent fewer bytes than the second backup.
        state.counters["again_bytes_ratio"] =
            static_cast<double>(ours_again_bytes) / static_cast<double>(restic_again_bytes);
    }
}
// One iteration, because the first publish and backup need an empty bucket, and a repeat would
// find it filled. Real time is used since much of the work happens in child processes. The
// reported time covers all four runs; the separate times are in the counters.
BENCHMARK(BM_CloudPublishBesideResticBackup)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
