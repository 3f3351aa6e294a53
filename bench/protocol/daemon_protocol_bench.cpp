// The daemon protocol's two heaviest frames: an "upload_part" request just
// under the 16 MiB frame limit, and a "log" reply of 1000 revisions, each
// written and read the way the client and the daemon do it.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "protocol/daemon/command.hpp"
#include "protocol/daemon/response.hpp"

namespace {

namespace json = quenlatch_protocol::json;
using quenlatch_protocol::Actor;
using quenlatch_protocol::Change;
using quenlatch_protocol::Command;
using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::Response;
using quenlatch_protocol::Revision;
namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;

// Times the encoding and decoding of one big command and one big reply. upload_part and log_reply
// build the same data on every run, and the benchmarks prepare it before their timed loop, so that
// the loop holds the protocol calls alone. The write benchmarks start from a finished Command or
// Response; the read benchmarks first write their own input and then decode that same text over
// and over. After the loop, set_throughput turns the size of one text into the reported rate.
constexpr std::size_t kFrameLimit = std::size_t{16} << 20;

// Base64 takes 4 bytes for 3: the largest part whose frame stays under the limit.
Command upload_part() {
    // (16,777,216 - 4,096) / 4 * 3 is 12,579,840 bytes, which become 16,773,120 Base64 characters.
    // The 4,096 bytes held back are the room for the JSON around them. The size is a multiple of
    // 3, so no padding is added.
    quenlatch_protocol::Bytes bytes((kFrameLimit - 4096) / 4 * 3);
    // The product is taken first, then shifted, and the cast keeps the low eight bits: i = 1 gives
    // 324027, stored as 187.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    return cmd::UploadPart{"6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a5b", 41, std::move(bytes)};
}

// Everything varies with n alone. For n = 10 the path is src/module_10/file_10.cpp, the fourth
// value is 1 + 3 = 4 and the seventh is 1170.
Entry entry(std::size_t n) {
    // The values are matched to the members of Entry by position, so a change in the order of its
    // members has to be repeated here.
    return {"src/module_" + std::to_string(n % 97) + "/file_" + std::to_string(n) + ".cpp",
            "3f2a9c0d1b7e4f56a8c9d0e1f2a3b4c" + std::to_string(n % 10),
            "8e1d2c3b4a5f6e7d8c9b0a1f2e3d4c5" + std::to_string(n % 10),
            1 + n % 7,
            EntryKind::File,
            420,
            1000 + n * 17,
            std::string(64, 'c'),
            "fv-" + std::to_string(n),
            std::nullopt};
}

// The longest history "log" answers: 1000 revisions of ten changes each.
Response log_reply() {
    reply::Revisions revisions;
    // Counts down, so revision 1000 comes first and 1 last. Testing n > 0 before the body keeps
    // the unsigned counter from wrapping.
    for (std::size_t n = 1000; n > 0; --n) {
        // The trailing empty braces are the list of changes, filled by the loop below.
        Revision revision{n, std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'd'),
                          "2026-01-02T03:04:05.123456789Z", "op-" + std::to_string(n),
                          Actor{"default-agent", "session-1", "task-1", "rewrite the module files"}, {}};
        // n * 10 + i gives each change its own entry number: revision 1 uses 10 to 19, revision
        // 1000 uses 10000 to 10009.
        for (std::size_t i = 0; i < 10; ++i) {
            Entry before = entry(n * 10 + i);
            // Copied before either is moved away; the two sides of a change differ in node_version
            // alone.
            Entry after = before;
            after.node_version += 1;
            revision.changes.push_back(Change{"write", std::move(before), std::move(after)});
        }
        revisions.value.push_back(std::move(revision));
    }
    return revisions;
}

// Expects the size of the text one iteration handles, not a running total, since it multiplies by
// the iteration count itself. It is called after the loop, when that count is final.
void set_throughput(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["frame_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

// The command is built once, outside the timing.
void BM_UploadPartWrite(benchmark::State& state) {
    const Command command = upload_part();
    std::string frame;
    for (auto _ : state) {
        // Emptied on each pass, so that frame.size() after the loop is the size of a single frame.
        frame.clear();
        quenlatch_protocol::write_command(frame, command);
        benchmark::DoNotOptimize(frame.data());
    }
    set_throughput(state, frame.size());
}

void BM_UploadPartRead(benchmark::State& state) {
    std::string frame;
    quenlatch_protocol::write_command(frame, upload_part());
    for (auto _ : state) {
        // The decoded command is destroyed at the end of the pass, so freeing its part is timed
        // along with the decoding.
        auto command = quenlatch_protocol::read_command(frame);
        benchmark::DoNotOptimize(command);
    }
    set_throughput(state, frame.size());
}

// The daemon's reply frame: the value form, written compactly.
void BM_LogReplyWriteFrame(benchmark::State& state) {
    const Response response = log_reply();
    std::string frame;
    for (auto _ : state) {
        // Two steps are timed together: building the value tree from the response, and dumping
        // that tree as text. BM_LogReplyWriteCompact makes its text in one call, into a string it
        // reuses.
        frame = json::dump(quenlatch_protocol::response_value(response));
        benchmark::DoNotOptimize(frame.data());
    }
    set_throughput(state, frame.size());
}

void BM_LogReplyWriteCompact(benchmark::State& state) {
    const Response response = log_reply();
    std::string text;
    for (auto _ : state) {
        text.clear();
        quenlatch_protocol::write_response(text, response);
        benchmark::DoNotOptimize(text.data());
    }
    set_throughput(state, text.size());
}

// What the command line prints.
void BM_LogReplyWritePretty(benchmark::State& state) {
    const Response response = log_reply();
    std::string text;
    for (auto _ : state) {
        text.clear();
        quenlatch_protocol::write_response_pretty(text, response);
        benchmark::DoNotOptimize(text.data());
    }
    set_throughput(state, text.size());
}

// The client: the frame parsed into a value, then read as a reply.
void BM_LogReplyReadFrame(benchmark::State& state) {
    // Made by the same two calls that BM_LogReplyWriteFrame times, here before the timing starts.
    const std::string frame = json::dump(quenlatch_protocol::response_value(log_reply()));
    for (auto _ : state) {
        // The generic value and the reply read from it both live for one pass, so the cost of
        // building and freeing the intermediate tree is included.
        auto value = json::parse_value(frame);
        auto response = quenlatch_protocol::read_response(*value);
        benchmark::DoNotOptimize(response);
    }
    set_throughput(state, frame.size());
}

// Goes from text to Response in one call, without the separate value that BM_LogReplyReadFrame
// parses first.
void BM_LogReplyReadText(benchmark::State& state) {
    std::string text;
    quenlatch_protocol::write_response(text, log_reply());
    for (auto _ : state) {
        auto response = json::from_text<Response>(text);
        benchmark::DoNotOptimize(response);
    }
    set_throughput(state, text.size());
}

BENCHMARK(BM_UploadPartWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadPartRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogReplyWriteFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogReplyWriteCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogReplyWritePretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogReplyReadFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogReplyReadText)->Unit(benchmark::kMillisecond);

}  // namespace
