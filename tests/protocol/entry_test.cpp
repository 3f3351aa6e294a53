/*
 * Pins down the JSON forms of the Entry, EntryKind, Binding, Change and Revision records: exact
 * output, the input spellings that are accepted, and the exact message for input that is refused.
 * Small builders return fresh records by value, so tests can alter them without sharing state.
 * Records are written straight to text or turned into a JSON value first, and are read back from
 * text or from such a value. The two routes differ in member order when writing and in some
 * messages when reading, so several tests check them separately.
 */
#include <gtest/gtest.h>

#include "protocol/json/value_bridge.hpp"
#include "protocol/records/change.hpp"
#include "protocol/records/entry.hpp"
#include "protocol/records/revision.hpp"
#include "record_checks.hpp"

namespace {

namespace json = quenlatch_protocol::json;
using quenlatch_protocol::Actor;
using quenlatch_protocol::Binding;
using quenlatch_protocol::Change;
using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::Revision;
using record_checks::expect_refusals;
using record_checks::expect_round_trips;
using record_checks::text_error;
using record_checks::value_error;

// Between them the three builders cover each optional member both present and absent. A directory
// has none, a file has content_id and file_version, and a link has content_id and symlink. The
// exact strings below repeat these values, so a change here must be made there too.
Entry directory() { return {"docs", "n1", "v1", 1, EntryKind::Directory, 493, 0, {}, {}, {}}; }
Entry file() { return {"docs/a.md", "n2", "v2", 3, EntryKind::File, 420, 12, "c1", "fv1", {}}; }
Entry link() { return {"docs/l", "n3", "v3", 1, EntryKind::Symlink, 511, 4, "k1", {}, "a.md"}; }

// Holds the members before length, without braces. Since length is required, this head alone is
// never a readable Entry; the refusal test uses it with an empty tail to get the missing field
// message.
constexpr std::string_view kEntryHead = R"("path":"a","node_id":"n","version":"v","node_version":1,"kind":"file","mode":420)";

// The tail has to bring its own leading comma, because it is pasted directly after the mode value.
// For example, a tail of ,"length":"0" completes the smallest object that reads as an Entry.
std::string entry_object(std::string_view tail) {
    return "{" + std::string(kEntryHead) + std::string(tail) + "}";
}

TEST(Entry, CompactFormIsExact) {
    // An absent optional member is left out entirely, not written as null, so the text ends at
    // length. Length is a quoted string while node_version and mode are plain numbers.
    EXPECT_EQ(json::to_compact(directory()),
              R"({"path":"docs","node_id":"n1","version":"v1","node_version":1,"kind":"directory","mode":493,"length":"0"})");
    EXPECT_EQ(json::to_compact(file()),
              R"({"path":"docs/a.md","node_id":"n2","version":"v2","node_version":3,"kind":"file","mode":420,)"
              R"("length":"12","content_id":"c1","file_version":"fv1"})");
    EXPECT_EQ(json::to_compact(link()),
              R"({"path":"docs/l","node_id":"n3","version":"v3","node_version":1,"kind":"symlink","mode":511,)"
              R"("length":"4","content_id":"k1","symlink":"a.md"})");

    Entry edges{"\"\\\n\x01/\xc3\xa9\x7f", "", "", 0, EntryKind::File, 0, UINT64_MAX, "", "", ""};
    EXPECT_EQ(json::to_compact(edges),
              "{\"path\":\"\\\"\\\\\\n\\u0001/\xc3\xa9\x7f\",\"node_id\":\"\",\"version\":\"\",\"node_version\":0,"
              "\"kind\":\"file\",\"mode\":0,\"length\":\"18446744073709551615\",\"content_id\":\"\","
              "\"file_version\":\"\",\"symlink\":\"\"}");
    EXPECT_EQ(json::to_compact(std::optional<Entry>()), "null");
}

TEST(Entry, IndentedAndValueForms) {
    // The second argument is the nesting depth of the record. At depth 1 members are indented four
    // spaces and the closing brace two, while the opening brace gets no indent because it follows
    // whatever the caller has already written.
    EXPECT_EQ(json::to_indented(link(), 1),
              "{\n"
              "    \"path\": \"docs/l\",\n"
              "    \"node_id\": \"n3\",\n"
              "    \"version\": \"v3\",\n"
              "    \"node_version\": 1,\n"
              "    \"kind\": \"symlink\",\n"
              "    \"mode\": 511,\n"
              "    \"length\": \"4\",\n"
              "    \"content_id\": \"k1\",\n"
              "    \"symlink\": \"a.md\"\n"
              "  }");
    // Going through a JSON value sorts members by name, so content_id comes first here instead of
    // path. Code that needs the declared order has to use the direct writers.
    EXPECT_EQ(json::dump(json::to_value(file())),
              R"({"content_id":"c1","file_version":"fv1","kind":"file","length":"12","mode":420,"node_id":"n2",)"
              R"("node_version":3,"path":"docs/a.md","version":"v2"})");
    // The prefix is exactly eight characters long. With no content_id or file_version in a
    // directory, kind is the first name in sorted order.
    EXPECT_EQ(json::dump(json::to_value(directory())).substr(0, 8), R"({"kind":)");
}

TEST(Entry, RoundTripsInEveryForm) {
    // The last entry pushes both 64-bit numbers and the 32-bit mode to their maximum, and sets the
    // optional members to empty strings, which must come back as empty strings and not as absent.
    for (const auto& entry : {directory(), file(), link(), Entry{"", "", "", UINT64_MAX, EntryKind::File, UINT32_MAX,
                                                                  UINT64_MAX, "", "", ""}}) {
        expect_round_trips(entry);
    }
}

TEST(Entry, ReadsWhatTheFormAllows) {
    // Every text here must give the same record. Unknown members are skipped whatever their depth,
    // null equals absent for optional members, and object order is free. An array is read by
    // position and may stop after length, since only optional members follow. A kind may also be
    // an object whose single member is null, and the length "+00" parses as 0.
    const std::string accepted[] = {
        entry_object(R"(,"length":"0","extra":{"deep":[1,{"x":null}]})"),
        entry_object(R"(,"length":"0","content_id":null,"file_version":null,"symlink":null)"),
        R"({"length":"0","mode":420,"kind":"file","node_version":1,"version":"v","node_id":"n","path":"a"})",
        R"(["a","n","v",1,"file",420,"0"])",
        R"(["a","n","v",1,"file",420,"0",null,null,null])",
        R"({"path":"a","node_id":"n","version":"v","node_version":1,"kind":{"file":null},"mode":420,"length":"+00"})",
    };
    const Entry expected{"a", "n", "v", 1, EntryKind::File, 420, 0, {}, {}, {}};
    for (const auto& text : accepted) record_checks::expect_reads_as(json::from_text<Entry>(text), expected, text);

    // An empty symlink string must stay distinct from a missing one; otherwise the round trip of
    // empty optional members would lose information.
    const auto with_empty = json::from_text<Entry>(entry_object(R"(,"length":"0","symlink":"")")).value();
    EXPECT_EQ(with_empty.symlink, std::optional<std::string>(""));
}

TEST(Entry, Refusals) {
    // Several objects break off right after the bad value, yet the message is about that value and
    // not about the members still missing: reading stops at the first bad value, and absence is
    // reported only once the object has ended. The mode 4294967296 is one more than a 32-bit
    // unsigned number can hold.
    expect_refusals<Entry>({
        {R"({"node_id":"n","version":"v","node_version":1,"kind":"file","mode":420,"length":"0"})",
         "missing field `path`"},
        {entry_object(""), "missing field `length`"},
        {entry_object(R"(,"length":5)"), "invalid type: integer `5`, expected a string"},
        {entry_object(R"(,"length":"-1")"), "invalid digit found in string"},
        {R"({"path":"a","node_id":"n","version":"v","node_version":"1"})", "invalid type: string \"1\", expected u64"},
        {R"({"path":"a","node_id":"n","version":"v","node_version":1.5})",
         "invalid type: floating point `1.5`, expected u64"},
        {R"({"path":"a","node_id":"n","version":"v","node_version":-1})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"path":"a","node_id":"n","version":"v","node_version":1,"kind":"file","mode":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"path":"a","node_id":"n","version":"v","node_version":1,"kind":"dir"})",
         "unknown variant `dir`, expected one of `file`, `directory`, `symlink`"},
        {entry_object(R"(,"length":"0","symlink":5)"), "invalid type: integer `5`, expected a string"},
        {R"(["a","n","v",1,"file",420])", "invalid length 6, expected struct Entry with 10 elements"},
        {"\"a\"", "invalid type: string \"a\", expected struct Entry"},
        {"5", "invalid type: integer `5`, expected struct Entry"},
        {"true", "invalid type: boolean `true`, expected struct Entry"},
        {"null", "invalid type: null, expected struct Entry"},
    });
    // Only text keeps a repeated member or an element past the record's end as written.
    EXPECT_EQ(text_error<Entry>(entry_object(R"(,"length":"0","symlink":null,"symlink":null)")),
              "duplicate field `symlink`");
    // Ten elements fill the record, so the text reader finds more input where the array should
    // close. A parsed value already knows its size and can report all eleven.
    const std::string eleven = R"(["a","n","v",1,"file",420,"0",null,null,null,null])";
    EXPECT_EQ(text_error<Entry>(eleven), "trailing characters");
    EXPECT_EQ(value_error<Entry>(eleven), "invalid length 11, expected fewer elements in array");
    // Null is refused for a plain Entry but is the empty state of an optional one. Leading
    // whitespace does not matter.
    EXPECT_EQ(json::from_text<std::optional<Entry>>(" null").value(), std::nullopt);
}

TEST(EntryKind, ReadsNamesAndSingleMemberObjects) {
    EXPECT_EQ(json::from_text<EntryKind>("\"directory\"").value(), EntryKind::Directory);
    EXPECT_EQ(json::to_compact(EntryKind::Directory), "\"directory\"");
    EXPECT_EQ(json::from_text<EntryKind>(" { \"symlink\" : null } ").value(), EntryKind::Symlink);
    // Names are matched by exact case and in full. In the object form the member's value must be
    // null, so 0 is refused even though the name is valid.
    expect_refusals<EntryKind>({
        {"\"Directory\"", "unknown variant `Directory`, expected one of `file`, `directory`, `symlink`"},
        {"\"dir\"", "unknown variant `dir`, expected one of `file`, `directory`, `symlink`"},
        {"\"\"", "unknown variant ``, expected one of `file`, `directory`, `symlink`"},
        {R"({"symlink":0})", "invalid type: integer `0`, expected unit"},
    });
    // Text refuses other shapes as a syntax error; parsed and buffered values by type.
    const std::pair<std::string, std::string> shapes[] = {
        {"1", "invalid type: integer `1`, expected string or map"},
        {"null", "invalid type: null, expected string or map"},
        {"[]", "invalid type: sequence, expected string or map"},
        {"{}", "invalid value: map, expected map with a single key"},
        {R"({"file":null,"directory":null})", "invalid value: map, expected map with a single key"},
    };
    // Each shape is read by three routes. The message in the table applies to the parsed and
    // buffered ones, while text gives the same short error for all five shapes.
    for (const auto& [text, message] : shapes) {
        EXPECT_EQ(text_error<EntryKind>(text), "expected value") << text;
        EXPECT_EQ(value_error<EntryKind>(text), message) << text;
        EXPECT_EQ(record_checks::buffered_error<EntryKind>(text), message) << text;
    }
}

TEST(Binding, FromEntryEqualityAndForms) {
    Entry entry = file();
    // The binding takes node_id and version from the entry, giving n2 and v2, and not
    // file_version, which is fv1. Changing the entry afterwards must not reach it, so it has to
    // own its strings.
    const Binding binding = Binding::from(entry);
    entry.node_id = "changed";
    EXPECT_EQ(binding, (Binding{"n2", "v2"}));
    // Each inequality alters one member only, so an equality that ignored either member would fail
    // here.
    EXPECT_NE(binding, (Binding{"n2", "v3"}));
    EXPECT_NE(binding, (Binding{"n3", "v2"}));
    EXPECT_EQ(json::to_compact(Binding{"", "v\"1"}), R"({"node_id":"","version":"v\"1"})");
    expect_round_trips(Binding{"", "\xc3\xa9"});
    EXPECT_EQ(json::from_text<Binding>(R"({"version":"v","x":[{}],"node_id":"n"})").value(), (Binding{"n", "v"}));
    EXPECT_EQ(json::from_text<Binding>(R"(["n","v"])").value(), (Binding{"n", "v"}));

    // Neither member is optional, so a one-element array is too short, unlike the short arrays
    // that Entry and Change accept. When both are missing, the first declared one, node_id, is
    // named.
    expect_refusals<Binding>({
        {R"({"node_id":"n"})", "missing field `version`"},
        {"{}", "missing field `node_id`"},
        {R"({"node_id":1,"version":"v"})", "invalid type: integer `1`, expected a string"},
        {R"(["n"])", "invalid length 1, expected struct Binding with 2 elements"},
        {"\"n\"", "invalid type: string \"n\", expected struct Binding"},
    });
    EXPECT_EQ(text_error<Binding>(R"({"node_id":"n","node_id":"n","version":"v"})"), "duplicate field `node_id`");
    EXPECT_EQ(text_error<Binding>(R"(["n","v","x"])"), "trailing characters");
}

TEST(Change, WritesOnlyThePresentEntries) {
    // One change has only an after entry, one only a before entry and one neither. The missing
    // side must leave no trace in the text, not even a null.
    const std::vector<Change> changes = {
        {"create_dir", {}, directory()},
        {"delete", link(), {}},
        {"", {}, {}},
    };
    // Nested entries must be written exactly as they are on their own, so the expected text is
    // assembled from their separate output, whose form the Entry tests fix.
    const std::string d = json::to_compact(directory()), l = json::to_compact(link());
    EXPECT_EQ(json::to_compact(changes), R"([{"operation":"create_dir","after":)" + d +
                                             R"(},{"operation":"delete","before":)" + l +
                                             R"(},{"operation":""}])");
    EXPECT_EQ(json::to_compact(std::vector<Change>{}), "[]");
    // Sorting by name puts after ahead of before and operation, the reverse of the declared order.
    EXPECT_EQ(json::dump(json::to_value(Change{"move", file(), link()})).substr(0, 10), R"({"after":{)");
    EXPECT_EQ(json::to_indented(Change{"x", {}, {}}), "{\n  \"operation\": \"x\"\n}");
}

TEST(Change, ReadsAndRoundTrips) {
    expect_round_trips(Change{"move", file(), link()});
    // The operation is free text: a made-up word and, in the next line, an empty string must
    // survive the round trip.
    expect_round_trips(Change{"anything", {}, directory()});
    expect_round_trips(Change{"", {}, {}});
    // Only operation is required. A null before or after reads as absent, unknown members such as
    // path are skipped, and an array may end after one or two elements, since the rest are
    // optional.
    const std::pair<std::string, Change> cases[] = {
        {R"({"operation":"delete","before":null})", {"delete", {}, {}}},
        {R"({"after":null,"path":"ignored","operation":"w"})", {"w", {}, {}}},
        {R"(["w"])", {"w", {}, {}}},
        {"[\"w\"," + json::to_compact(file()) + "]", {"w", file(), {}}},
    };
    for (const auto& [text, change] : cases) record_checks::expect_reads_as(json::from_text<Change>(text), change, text);
    EXPECT_TRUE(json::from_text<std::vector<Change>>(" [] ").value().empty());
}

TEST(Change, Refusals) {
    // A before value of the wrong type is reported in terms of struct Entry, without naming the
    // member that held it. An empty array fails because operation has no default.
    expect_refusals<Change>({
        {"\"x\"", "invalid type: string \"x\", expected struct Change"},
        {R"({"before":null})", "missing field `operation`"},
        {R"({"operation":1})", "invalid type: integer `1`, expected a string"},
        {R"({"operation":"w","before":5})", "invalid type: integer `5`, expected struct Entry"},
        {"[]", "invalid length 0, expected struct Change with 3 elements"},
    });
    expect_refusals<std::vector<Change>>({
        {R"({"operation":"w"})", "invalid type: map, expected a sequence"},
        {R"([{"operation":"w"},{"operation":2}])", "invalid type: integer `2`, expected a string"},
    });
    EXPECT_EQ(text_error<Change>(R"({"operation":"w","before":null,"before":null})"), "duplicate field `before`");
    EXPECT_EQ(text_error<Change>(R"(["w",null,null,null])"), "trailing characters");
    EXPECT_EQ(value_error<Change>(R"(["w",null,null,null])"), "invalid length 4, expected fewer elements in array");
}

// Covers the cases the Revision tests depend on: the largest sequence number, and changes holding
// only after, both entries, and only before. No string in it may contain the word null, because a
// test below searches the output for that word.
Revision sample_revision() {
    return {UINT64_MAX, std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c'),
            "2026-01-02T03:04:05.123456789Z", "op-1", Actor{"default-agent", "s", "t", "sum"},
            {{"write", {}, file()}, {"move", file(), link()}, {"delete", directory(), {}}}};
}

TEST(Revision, GenesisCompactFormIsExact) {
    const Revision genesis{0, "h", "", "t", "2026-01-02T03:04:05.000000000Z", "init", Actor{"local-owner", "", "", ""}, {}};
    // An empty parent_hash, the empty actor strings and an empty changes list are all written out.
    // Unlike the optional members of Entry, none of these may be dropped. The sequence is a quoted
    // string, as length is in Entry.
    EXPECT_EQ(json::to_compact(genesis),
              R"({"sequence":"0","hash":"h","parent_hash":"","tree_hash":"t",)"
              R"("timestamp":"2026-01-02T03:04:05.000000000Z","operation_id":"init",)"
              R"("actor":{"actor":"local-owner","session":"","task":"","summary":""},"changes":[]})");
    const auto value = json::dump(json::to_value(genesis));
    // Actor sorts first among the members, so the ten-character prefix ends at its opening brace.
    // The next check covers the remaining members in sorted order up to the final brace.
    EXPECT_EQ(value.substr(0, 10), R"({"actor":{)");
    EXPECT_NE(value.find(R"("changes":[],"hash":"h","operation_id":"init","parent_hash":"","sequence":"0",)"
                         R"("timestamp":"2026-01-02T03:04:05.000000000Z","tree_hash":"t"})"),
              std::string::npos);
}

TEST(Revision, RoundTripsAndCopiesDeeply) {
    const Revision revision = sample_revision();
    expect_round_trips(revision);
    // The first change has no before entry and the last has no after entry, so a writer that
    // emitted null for an absent side would be caught in any of the three forms.
    for (const auto& text : {json::to_compact(revision), json::to_indented(revision), json::dump(json::to_value(revision))})
        EXPECT_EQ(text.find("null"), std::string::npos) << text;

    Revision copy = revision;
    // Edits an entry nested inside the list and then shortens the list. The original must keep its
    // path and all three changes, which fails if copies share storage. The first change must have
    // an after entry for this access to be valid.
    copy.changes[0].after->path = "elsewhere";
    copy.changes.pop_back();
    EXPECT_EQ(revision.changes.size(), 3u);
    EXPECT_EQ(revision.changes[0].after->path, "docs/a.md");

    // One list holds the same revision first as an object and then as an array, so the reader must
    // choose the form for each element separately. The size is asserted first because read[1]
    // would be out of range on a shorter list.
    const std::string list = "[" + json::to_compact(revision) + "," + record_checks::array_form(revision) + "]";
    const auto read = json::from_text<std::vector<Revision>>(list).value();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1], revision);
    EXPECT_TRUE(json::from_text<std::vector<Revision>>("[]").value().empty());
}

TEST(Revision, Refusals) {
    auto without = [](std::string_view member) {
        auto value = json::to_value(sample_revision());
        value.erase(std::string(member));
        return json::dump(value);
    };
    // Overwrites a member that already exists. A misspelled name would add an unknown member
    // instead, and the record would then still be readable.
    auto with = [](std::string_view member, const nlohmann::json& replacement) {
        auto value = json::to_value(sample_revision());
        value[std::string(member)] = replacement;
        return json::dump(value);
    };
    auto array_of = [](std::size_t count) {
        auto value = nlohmann::json::parse(record_checks::array_form(sample_revision()));
        // The cut is capped at the record's eight elements so the iterator cannot pass the end;
        // larger counts are then padded with nulls. A count of 7 drops the last element, while 9
        // keeps all eight and adds one null.
        value.erase(value.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(count, 8)), value.end());
        while (value.size() < count) value.push_back(nullptr);
        return value.dump();
    };
    auto renamed = json::to_value(sample_revision());
    // Member names are case-sensitive: Sequence is skipped as an unknown member, so the record
    // counts as lacking sequence.
    renamed["Sequence"] = renamed["sequence"];
    renamed.erase("sequence");
    expect_refusals<Revision>({
        {without("changes"), "missing field `changes`"},
        {without("actor"), "missing field `actor`"},
        {without("hash"), "missing field `hash`"},
        {json::dump(renamed), "missing field `sequence`"},
        {with("sequence", 5), "invalid type: integer `5`, expected a string"},
        {with("hash", nullptr), "invalid type: null, expected a string"},
        {with("actor", nullptr), "invalid type: null, expected struct Actor"},
        {with("changes", nullptr), "invalid type: null, expected a sequence"},
        {array_of(7), "invalid length 7, expected struct Revision with 8 elements"},
        {"null", "invalid type: null, expected struct Revision"},
    });
    // The first eight elements are valid, so the only thing wrong is the ninth.
    EXPECT_EQ(text_error<Revision>(array_of(9)), "trailing characters");
    // One bad element refuses the whole list, even though the revision before it is complete.
    expect_refusals<std::vector<Revision>>({
        {"null", "invalid type: null, expected a sequence"},
        {"[" + json::to_compact(sample_revision()) + ",5]", "invalid type: integer `5`, expected struct Revision"},
    });
}

}  // namespace
