/*
 * Checks identifiers, tree hashes and revision hashes against stored vectors, then probes which
 * inputs a hash depends on. The vector tests take JSON items from one shared document, convert
 * them to protocol types and compare the computed text with the stored text. The later tests need
 * no stored values: they change one input at a time and compare with a reference hash. The last
 * one checks that a reused incremental hasher gives the same result as the one-call function.
 */
#include "core/hash.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/hash_tags.hpp"
#include "protocol/json/codec.hpp"

namespace {

namespace hash = quenlatch_core::hash;
namespace json = quenlatch_protocol::json;
using quenlatch_protocol::Actor;
using quenlatch_protocol::Change;
using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::Tree;

// Golden values computed by data/make_hash_vectors.py with python's hashlib.
const nlohmann::json& vectors() {
    // The document is loaded on the first call and kept for the whole run, so the returned
    // reference stays valid for all tests.
    static const nlohmann::json value = [] {
        std::ifstream file(OLTO_TEST_DATA_DIR "/hash_vectors.json");
        std::stringstream text;
        text << file.rdbuf();
        // In these tests json names the protocol's codec namespace, not nlohmann's class, so the
        // vectors go through the project's own parser.
        return json::parse_value(text.str()).value();
    }();
    return value;
}

template <class T>
T read(const nlohmann::json& value) {
    // A value that does not convert marks the test as failed and yields a default T, so the
    // remaining items are still checked. T must be default constructible.
    auto result = json::from_value<T>(value);
    if (!result) ADD_FAILURE() << result.error().message() << " in " << value.dump();
    return result.value_or(T{});
}

Tree tree_of(const std::vector<Entry>& entries) {
    Tree tree;
    // The key is taken from the entry itself, so an edit to the path below changes key and entry
    // together.
    for (const auto& entry : entries) tree.emplace(entry.path, entry);
    return tree;
}

TEST(Hash, TagsAreTheFrozenOnes) {
    EXPECT_EQ(vectors()["tags"]["identifier"], hash::kIdentifierTag);
    EXPECT_EQ(vectors()["tags"]["tree"], hash::kTreeTag);
    EXPECT_EQ(vectors()["tags"]["revision"], hash::kRevisionTag);
}

TEST(Hash, EntryCompactTextIsTheHashedBytes) {
    // Comparing the text itself shows a difference in field order or spacing directly, where a
    // hash would show merely that something differs.
    for (const auto& item : vectors()["entry_compact"])
        EXPECT_EQ(json::to_compact(read<Entry>(item["entry"])), item["text"].get<std::string>());
}

TEST(Hash, DeterministicIdMatchesGoldenVectors) {
    for (const auto& item : vectors()["deterministic_id"]) {
        const auto parts = item["parts"].get<std::vector<std::string>>();
        // The views point into the strings of parts, which must therefore outlive them.
        const std::vector<std::string_view> views(parts.begin(), parts.end());
        EXPECT_EQ(hash::deterministic_id(item["kind"].get<std::string>(), views), item["id"].get<std::string>())
            << item["kind"];
    }
    // Calls the function with a braced list of literals as well. The expected id is taken by
    // position, so the second vector must keep exactly these inputs.
    EXPECT_EQ(hash::deterministic_id("node", {"default-agent", "op-1", "docs/a.md"}),
              vectors()["deterministic_id"][1]["id"].get<std::string>());
}

TEST(Hash, CanonicalTreeHashMatchesGoldenVectors) {
    for (const auto& item : vectors()["canonical_tree_hash"]) {
        const auto tree = tree_of(read<std::vector<Entry>>(item["entries"]));
        EXPECT_EQ(hash::canonical_tree_hash(tree), item["hash"].get<std::string>()) << item["entries"].dump();
    }
}

TEST(Hash, RevisionHashMatchesGoldenVectors) {
    for (const auto& item : vectors()["revision_hash"]) {
        const auto changes = read<std::vector<Change>>(item["changes"]);
        // The variable may share its name with the namespace alias: a name before :: is looked up
        // among namespaces and types, not variables. The sequence is stored as text, and stoull
        // covers the full unsigned 64-bit range.
        const std::string hash = hash::revision_hash(
            item["parent_hash"].get<std::string>(), item["tree_hash"].get<std::string>(),
            std::stoull(item["sequence"].get<std::string>()), item["timestamp"].get<std::string>(),
            item["operation_id"].get<std::string>(), read<Actor>(item["actor"]), changes);
        EXPECT_EQ(hash, item["hash"].get<std::string>()) << item["operation_id"];
    }
}

TEST(Hash, TreeHashTakesOnlyPathKindModeContentAndTarget) {
    const Entry base{"a/b", "n", "v", 1, EntryKind::File, 420, 3, "c", "f", {}};
    const std::string reference = hash::canonical_tree_hash(tree_of({base}));
    struct Edit {
        const char* what;
        void (*apply)(Entry&);
        bool changes_hash;
    };
    const Edit edits[] = {
        {"node_id", [](Entry& e) { e.node_id = "x"; }, false},
        {"version", [](Entry& e) { e.version = "x"; }, false},
        {"node_version", [](Entry& e) { e.node_version = 9; }, false},
        {"length", [](Entry& e) { e.length = 9; }, false},
        {"file_version", [](Entry& e) { e.file_version.reset(); }, false},
        {"path", [](Entry& e) { e.path = "a/c"; }, true},
        {"kind", [](Entry& e) { e.kind = EntryKind::Symlink; }, true},
        {"mode", [](Entry& e) { e.mode = 421; }, true},
        {"content_id", [](Entry& e) { e.content_id = "d"; }, true},
        {"content_id absent", [](Entry& e) { e.content_id.reset(); }, true},
        {"symlink", [](Entry& e) { e.symlink = "t"; }, true},
    };
    for (const auto& edit : edits) {
        // Each edit starts from a fresh copy, so edits do not add up. For example, mode 421
        // against 420 must change the hash, while length 9 against 3 must not.
        Entry changed = base;
        edit.apply(changed);
        EXPECT_EQ(hash::canonical_tree_hash(tree_of({changed})) != reference, edit.changes_hash) << edit.what;
    }
    // An empty text and an absent one must hash alike. The base has no symlink already, so
    // content_id is the one field to reset.
    Entry empty_texts = base, absent = base;
    empty_texts.content_id = "";
    empty_texts.symlink = "";
    absent.content_id.reset();
    EXPECT_EQ(hash::canonical_tree_hash(tree_of({empty_texts})), hash::canonical_tree_hash(tree_of({absent})));
}

TEST(Hash, RevisionHashCoversEveryInput) {
    const Entry entry{"a", "n", "v", 1, EntryKind::File, 420, 3, "c", "f", {}};
    const Actor actor{"a", "s", "t", "m"};
    const std::vector<Change> changes = {{"write", {}, entry}};
    const std::string reference = hash::revision_hash("p", "t", 1, "ts", "op", actor, changes);
    const std::string variants[] = {
        hash::revision_hash("p2", "t", 1, "ts", "op", actor, changes),
        hash::revision_hash("p", "t2", 1, "ts", "op", actor, changes),
        hash::revision_hash("p", "t", 10, "ts", "op", actor, changes),
        hash::revision_hash("p", "t", 1, "ts2", "op", actor, changes),
        hash::revision_hash("p", "t", 1, "ts", "op2", actor, changes),
        hash::revision_hash("p", "t", 1, "ts", "op", Actor{"a", "s", "t", ""}, changes),
        hash::revision_hash("p", "t", 1, "ts", "op", actor, std::vector<Change>{{"write", entry, {}}}),
        hash::revision_hash("p", "t", 1, "ts", "op", actor, std::vector<Change>{{"write", entry, entry}}),
        hash::revision_hash("p", "t", 1, "ts", "op", actor, std::vector<Change>{}),
        // Fields move between frames but the bytes stay the same: framing tells them apart.
        hash::revision_hash("pt", "", 1, "ts", "op", actor, changes),
    };
    // Each variant is compared with the reference, not with the others. In the last one "p" and
    // "t" become "pt" and "", which join to the same bytes, so the hash must depend on where a
    // field ends.
    for (const auto& variant : variants) EXPECT_NE(variant, reference);
}

// The chain verification hashes revision after revision on one hasher.
TEST(Hash, OneRevisionHasherServesRevisionAfterRevision) {
    const Entry entry{"a", "n", "v", 1, EntryKind::File, 420, 3, "c", "f", {}};
    Entry long_path = entry;
    long_path.path = std::string(5000, 'x');  // more than the hasher gathers before feeding
    const Actor actor{"a", "s", "t", "m"};
    const std::vector<Change> first = {{"write", {}, entry}};
    const std::vector<Change> second = {{"write", entry, long_path}, {"delete", entry, {}}};
    hash::RevisionHash hasher;
    // The first list comes round again after the longer one, so anything left in the hasher from
    // an earlier revision would change the later result.
    for (const auto* changes : {&first, &second, &first}) {
        // The order of calls is begin, then one change for each entry in list order, then finish;
        // begin must clear what the previous round left.
        hasher.begin("p", "t", 1, "ts", "op", actor.actor, actor.session, actor.task, actor.summary);
        for (const auto& change : *changes)
            hasher.change(change.operation, quenlatch_protocol::json::to_compact(change.before),
                          quenlatch_protocol::json::to_compact(change.after));
        EXPECT_EQ(hasher.finish(), hash::revision_hash("p", "t", 1, "ts", "op", actor, *changes));
    }
}

}  // namespace
