// Entry and Revision lists of about 1 MB, written as compact text and read back.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "protocol/records/revision.hpp"

namespace {

namespace json = quenlatch_protocol::json;
using quenlatch_protocol::Actor;
using quenlatch_protocol::Change;
using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::Revision;

// Measures how fast lists of two record types are written as JSON text and read back. sample_entry
// and sample_revision make a record from an index, and about_one_megabyte calls them with rising
// indexes until the encoded sizes reach this target. The two lists are built once and kept, and
// the templates write_list and read_list run the same loop over either. Rates are computed from
// the size of the whole list's text.
constexpr std::size_t kTargetBytes = 1 << 20;

// The same index gives the same entry. Index 10 has node_version 1 + 3 = 4 and length 1170, and a
// symlink text, since 10 is a multiple of 5.
Entry sample_entry(std::size_t i) {
    Entry entry;
    entry.path = "src/module_" + std::to_string(i % 97) + "/caf\xc3\xa9/file_" + std::to_string(i) + ".cpp";
    entry.node_id = "3f2a9c0d1b7e4f56a8c9d0e1f2a3b4c" + std::to_string(i % 10);
    entry.version = "8e1d2c3b4a5f6e7d8c9b0a1f2e3d4c5" + std::to_string(i % 10);
    entry.node_version = 1 + i % 7;
    entry.kind = EntryKind::File;
    entry.mode = 420;
    entry.length = 1000 + i * 17;
    entry.content_id = "9b74c9897bac770ffc029102a200c5de9b74c9897bac770ffc029102a200c5de";
    entry.file_version = "fv-" + std::to_string(i);
    if (i % 5 == 0) entry.symlink = "../shared/\"quoted\"\tname";
    return entry;
}

// Revisions of ten changes each: writes over existing files, and a delete.
Revision sample_revision(std::size_t n) {
    // The changes start empty and are added below. The values follow the member order of Revision.
    Revision revision{n, std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c'),
                      "2026-01-02T03:04:05.123456789Z", "op-" + std::to_string(n),
                      Actor{"default-agent", "session-1", "task-1", "rewrite the module files"}, {}};
    for (std::size_t i = 0; i < 10; ++i) {
        // before is complete when after is copied from it, as declarators are initialized from
        // left to right.
        Entry before = sample_entry(n * 10 + i), after = before;
        after.node_version += 1;
        // The tenth change is the delete and has an empty last member, so a revision holds
        // nineteen entries: ten before and nine after.
        if (i == 9) revision.changes.push_back({"delete", std::move(before), {}});
        else revision.changes.push_back({"write", std::move(before), std::move(after)});
    }
    return revision;
}

// T can't be deduced from the arguments, so callers name it; Make is deduced from the function
// passed.
template <class T, class Make>
std::vector<T> about_one_megabyte(Make make) {
    std::vector<T> records;
    // Stops at the first record that brings the sum to the target, so the list overshoots by less
    // than one record. Separators between records are not counted.
    for (std::size_t i = 0, bytes = 0; bytes < kTargetBytes; ++i) {
        records.push_back(make(i));
        bytes += json::to_compact(records.back()).size();
    }
    return records;
}

// Works for any record type that the JSON writer accepts.
template <class T>
void write_list(benchmark::State& state, const std::vector<T>& records) {
    std::string text;  // reused, so that the writer is measured rather than the allocator
    for (auto _ : state) {
        // Without this the text of each pass would follow the last, and text.size() below would no
        // longer be the size of one list.
        text.clear();
        json::append_compact(text, records);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The text is made once before the timing; the list read from it is freed inside each pass.
template <class T>
void read_list(benchmark::State& state, const std::vector<T>& records) {
    const std::string text = json::to_compact(records);
    for (auto _ : state) {
        auto read = json::from_text<std::vector<T>>(text);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The library may call a benchmark function several times while it settles the iteration count;
// the static keeps the list from being rebuilt each time.
const std::vector<Entry>& entries() {
    static const auto value = about_one_megabyte<Entry>(sample_entry);
    return value;
}
const std::vector<Revision>& revisions() {
    static const auto value = about_one_megabyte<Revision>(sample_revision);
    return value;
}

// The list is an argument, so it is ready before write_list reaches its timed loop. The same holds
// for the three below.
void BM_EntryWrite(benchmark::State& state) { write_list(state, entries()); }
void BM_EntryRead(benchmark::State& state) { read_list(state, entries()); }
void BM_RevisionWrite(benchmark::State& state) { write_list(state, revisions()); }
void BM_RevisionRead(benchmark::State& state) { read_list(state, revisions()); }
BENCHMARK(BM_EntryWrite);
BENCHMARK(BM_EntryRead);
BENCHMARK(BM_RevisionWrite);
BENCHMARK(BM_RevisionRead);

}  // namespace
