// Strict reader and direct writer against nlohmann's parse and dump, on the same ~1 MB of records.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "protocol/json/codec.hpp"

namespace {

using quenlatch_protocol::Bytes;

// Shaped like a tree entry: identifiers, a path, counters as strings, a hash and a few numbers.
struct EntryLike {
    std::string node_id;
    std::string path;
    std::string kind;
    // Has no codec named in the schema, unlike length below, so the records cover both ways of
    // listing a 64-bit counter.
    std::uint64_t node_version = 0;
    std::uint64_t length = 0;
    std::uint32_t mode = 0;
    // The two optional members differ in use: make_entries sets this one in every record and
    // symlink_target in one of five.
    std::optional<std::string> content_hash;
    std::optional<std::string> symlink_target;
    std::string modified_at;
    Bytes sealed;
};

}  // namespace

namespace quenlatch_protocol::json {
// A specialization has to sit in the namespace of its template, so the unnamed namespace is closed
// around it and opened again below. It must also come before the first call that encodes or
// decodes an EntryLike.
template <>
struct Schema<EntryLike> {
    using T = EntryLike;
    static constexpr std::string_view name = "EntryLike";
    // Pairs each JSON key with a member. Two fields name their codec: length goes through
    // u64_as_string and sealed through bytes_as_base64. A new member of EntryLike needs a line
    // here to be part of the measured text.
    static constexpr auto fields = Fields{
        field("node_id", &T::node_id),
        field("path", &T::path),
        field("kind", &T::kind),
        field("node_version", &T::node_version),
        field<u64_as_string>("length", &T::length),
        field("mode", &T::mode),
        field("content_hash", &T::content_hash),
        field("symlink_target", &T::symlink_target),
        field("modified_at", &T::modified_at),
        field<bytes_as_base64>("sealed", &T::sealed),
    };
};
}  // namespace quenlatch_protocol::json

namespace {

// Adds records until their separately encoded sizes reach the target. The last record may
// overshoot it, and the commas and brackets of the list are not counted, so the final document is
// slightly larger than target_bytes. A target of 0 gives an empty list.
std::vector<EntryLike> make_entries(std::size_t target_bytes) {
    std::vector<EntryLike> entries;
    std::size_t bytes = 0;
    for (std::size_t i = 0; bytes < target_bytes; ++i) {
        EntryLike e;
        e.node_id = "3f2a9c0d1b7e4f56a8c9d0e1f2a3b4c" + std::to_string(i % 10);
        // The two escaped bytes are é in UTF-8, which puts non-ASCII text in every path.
        e.path = "src/module_" + std::to_string(i % 97) + "/caf\xc3\xa9/file_" + std::to_string(i) + ".cpp";
        e.kind = "file";
        e.node_version = i;
        e.length = 1000 + i * 17;
        e.mode = 420;
        e.content_hash = "9b74c9897bac770ffc029102a200c5de9b74c9897bac770ffc029102a200c5de";
        // Records 0, 5, 10 and so on carry quotes and a tab, which JSON must escape; the others
        // leave the member empty.
        if (i % 5 == 0) e.symlink_target = "../shared/\"quoted\"\tname";
        e.modified_at = "2026-12-16T03:15:16.123456789Z";
        // 24 bytes make 32 Base64 characters with no padding. The fill value is the low byte of i,
        // so it repeats after 256 records.
        e.sealed = Bytes(24, static_cast<std::uint8_t>(i));
        // Measured before the move below, which gives the record's contents away.
        bytes += quenlatch_protocol::json::to_compact(e).size();
        entries.push_back(std::move(e));
    }
    return entries;
}

// Built on the first call and shared from then on, so the readers and writers work on the same
// records.
const std::vector<EntryLike>& entries() {
    static const auto value = make_entries(1 << 20);
    return value;
}

// The one text that both readers parse, and from which BM_NlohmannDump builds its value.
const std::string& document_text() {
    static const auto text = quenlatch_protocol::json::to_compact(entries());
    return text;
}

void BM_StrictRead(benchmark::State& state) {
    const auto& text = document_text();
    for (auto _ : state) {
        // Yields typed records, checked against the schema's types, where BM_NlohmannParse yields
        // a generic tree.
        auto records = quenlatch_protocol::json::from_text<std::vector<EntryLike>>(text);
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannParse(benchmark::State& state) {
    const auto& text = document_text();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DirectWrite(benchmark::State& state) {
    const auto& records = entries();
    // Holds the size of the latest output. The records don't change, so every pass writes the same
    // number of bytes.
    std::size_t size = 0;
    for (auto _ : state) {
        // A new string on each pass, so its allocation is part of the time, as it is in
        // BM_NlohmannDump.
        auto text = quenlatch_protocol::json::to_compact(records);
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_NlohmannDump(benchmark::State& state) {
    // Parsed ahead of the loop, leaving the dump alone to be timed. The rate uses the size of
    // nlohmann's own output.
    const auto value = nlohmann::json::parse(document_text());
    std::size_t size = 0;
    for (auto _ : state) {
        auto text = value.dump();
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK(BM_StrictRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace
