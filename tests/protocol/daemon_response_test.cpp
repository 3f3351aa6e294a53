// The daemon reply: the exact compact text of every variant, the pretty and
// sorted value forms, and what the reader takes from a parsed reply.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon_fixtures.hpp"
#include "protocol/daemon/response.hpp"

namespace {

namespace json = quenlatch_protocol::json;
namespace reply = quenlatch_protocol::reply;
namespace op = quenlatch_protocol::op;
using namespace daemon_fixtures;
using quenlatch_protocol::Change;
using quenlatch_protocol::CommitMode;
using quenlatch_protocol::CommitOutcome;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Conflict;
using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::Grant;
using quenlatch_protocol::Handoff;
using quenlatch_protocol::Receipt;
using quenlatch_protocol::read_response;
using quenlatch_protocol::Response;
using quenlatch_protocol::response_value;
using quenlatch_protocol::Revision;
using quenlatch_protocol::UploadReceipt;
using quenlatch_protocol::write_response;
using quenlatch_protocol::write_response_pretty;

// Mode 420 is octal 0644. The length is written as the string "3" but node_version as the number
// 2, and the empty symlink is left out of the text.
Entry file() { return {"docs/a.md", "n1", "v1", 2, EntryKind::File, 420, 3, "c1", "f1", std::nullopt}; }
constexpr std::string_view kFile =
    R"({"path":"docs/a.md","node_id":"n1","version":"v1","node_version":2,"kind":"file","mode":420,"length":"3",)"
    R"("content_id":"c1","file_version":"f1"})";
// Mode 493 is octal 0755. The three empty optionals, content_id, file_version and symlink, leave
// no member, while the zero length is still written as "0".
Entry directory() { return {"docs", "n0", "v0", 1, EntryKind::Directory, 493, 0, {}, {}, {}}; }
constexpr std::string_view kDirectory =
    R"({"path":"docs","node_id":"n0","version":"v0","node_version":1,"kind":"directory","mode":493,"length":"0"})";

// The one change has no earlier entry, so its text goes straight from operation to after.
Revision revision() {
    return {4, "h4", "h3", "t4", std::string(kCreatedAt), "op-1", Actor{"local-owner", "", "", ""},
            {Change{"write", std::nullopt, file()}}};
}
// Built at run time because it embeds kFile. Globals of one source file are initialized in the
// order they are defined, so this must stay above kReceipt, which copies it.
const std::string kRevision =
    R"({"sequence":"4","hash":"h4","parent_hash":"h3","tree_hash":"t4","timestamp":"2026-01-02T03:04:05.000000001Z",)"
    R"("operation_id":"op-1","actor":{"actor":"local-owner","session":"","task":"","summary":""},)"
    R"("changes":[{"operation":"write","after":)" + std::string(kFile) + "}]}";

// resolved_by and candidate are empty and leave no member, so the text ends at pinned.
Conflict open_conflict() {
    return {"cf-1", "op-2", Actor{"default-agent", "s", "", ""}, 3, 5, "touched", std::string(kCreatedAt), true, {}, {}};
}
constexpr std::string_view kOpenConflict =
    R"({"conflict_id":"cf-1","operation_id":"op-2","actor":{"actor":"default-agent","session":"s","task":"","summary":""},)"
    R"("base_revision":"3","comparison_head":"5","reason":"touched","created_at":"2026-01-02T03:04:05.000000001Z",)"
    R"("pinned":true})";

// Starts from the open conflict, so the two texts share their beginning and differ only from
// pinned on. resolved_by is the bare number 6 although the revisions beside it are strings.
Conflict resolved_conflict() {
    Conflict out = open_conflict();
    out.pinned = false;
    out.resolved_by = 6;
    // The empty list of read dependencies is still written as [], unlike an empty optional, which
    // disappears.
    out.candidate = CommitRequest{3, CommitMode::ExactHead, "op-2", Actor{"a", "", "", ""}, {}, {op::Delete{"x", true}}};
    return out;
}
constexpr std::string_view kResolvedConflict =
    R"({"conflict_id":"cf-1","operation_id":"op-2","actor":{"actor":"default-agent","session":"s","task":"","summary":""},)"
    R"("base_revision":"3","comparison_head":"5","reason":"touched","created_at":"2026-01-02T03:04:05.000000001Z",)"
    R"("pinned":false,"resolved_by":6,"candidate":{"base_revision":"3","mode":"exact_head","operation_id":"op-2",)"
    R"("actor":{"actor":"a","session":"","task":"","summary":""},"read_dependencies":[],)"
    R"("operations":[{"op":"delete","path":"x","recursive":true}]}})";

// Wraps the revision in an outcome whose status member sits beside the revision, and the watermark
// 7 is written as a string.
Receipt receipt() { return {"op-1", CommitOutcome::Committed{revision()}, 7}; }
const std::string kReceipt =
    R"({"operation_id":"op-1","outcome":{"status":"committed","revision":)" + kRevision + R"(},"catalog_watermark":"7"})";

// The two revisions differ in form: base_revision is the string "4" and result_revision the number
// 5.
Handoff handoff() { return {"h-1", "ship", 4, 5, {"cf-1"}, "tests pass", "review", std::string(kCreatedAt)}; }
constexpr std::string_view kHandoff =
    R"({"handoff_id":"h-1","objective":"ship","base_revision":"4","result_revision":5,"conflicts":["cf-1"],)"
    R"("validation":"tests pass","next_action":"review","created_at":"2026-01-02T03:04:05.000000001Z"})";
// Both the missing result_revision and the empty conflicts list are left out, so here an empty
// list is not written as [].
Handoff bare_handoff() { return {"h-2", "o", 0, std::nullopt, {}, "v", "n", "c"}; }
constexpr std::string_view kBareHandoff =
    R"({"handoff_id":"h-2","objective":"o","base_revision":"0","validation":"v","next_action":"n","created_at":"c"})";

// Puts both parts in as they are, without escaping, so data must already be valid JSON and type a
// plain name.
std::string envelope(std::string_view type, std::string_view data) {
    return R"({"type":")" + std::string(type) + R"(","data":)" + std::string(data) + "}";
}
std::string list(std::initializer_list<std::string_view> items) {
    std::string out = "[";
    // Only the opening bracket is there before the first item, so a length above 1 means a comma
    // is due. Two items a and b give [a,b]; an empty item would upset this count.
    for (const auto& item : items) out += (out.size() > 1 ? "," : "") + std::string(item);
    return out + "]";
}

// Keeps a reply beside its exact compact text.
struct ResponseGolden {
    Response response;
    std::string text;
};

// The shared table of replies and their texts. Several tests loop over it, so a new row is at once
// checked for writing, for reading from every form and for its sorted text.
std::vector<ResponseGolden> response_goldens() {
    return {
        {reply::Status{status()}, envelope("status", kStatus)},
        {reply::Capabilities{{{"mount", true}, {"conflicts", true}, {"hosted", false}}},
         R"({"type":"capabilities","data":{"conflicts":true,"hosted":false,"mount":true}})"},
        {reply::Capabilities{}, R"({"type":"capabilities","data":{}})"},
        {reply::Entries{{file(), directory()}}, envelope("entries", list({kFile, kDirectory}))},
        {reply::Entries{}, R"({"type":"entries","data":[]})"},
        {reply::Content{{}, file()}, envelope("content", R"({"bytes":"","entry":)" + std::string(kFile) + "}")},
        {reply::Content{{'a'}, directory()}, envelope("content", R"({"bytes":"YQ==","entry":)" + std::string(kDirectory) + "}")},
        {reply::Content{{'a', 'b'}, file()}, envelope("content", R"({"bytes":"YWI=","entry":)" + std::string(kFile) + "}")},
        {reply::Content{{'a', 'b', 'c'}, file()}, envelope("content", R"({"bytes":"YWJj","entry":)" + std::string(kFile) + "}")},
        {reply::Receipt{receipt()}, envelope("receipt", kReceipt)},
        {reply::Upload{UploadReceipt{"u-1", 5, "", 0, false}},
         R"({"type":"upload","data":{"upload_id":"u-1","length":5,"keyed_digest":"","part_count":0,"sealed":false}})"},
        {reply::Revisions{{revision()}}, envelope("revisions", list({kRevision}))},
        {reply::Conflicts{{open_conflict(), resolved_conflict()}},
         envelope("conflicts", list({kOpenConflict, kResolvedConflict}))},
        {reply::ConflictDetail{resolved_conflict()}, envelope("conflict_detail", kResolvedConflict)},
        {reply::StagedList{{staged()}}, envelope("staged_list", list({kStaged}))},
        {reply::RecallMatches{{full_match(), text_only_match()}},
         envelope("recall_matches", list({kFullMatch, kTextOnlyMatch}))},
        {reply::Grant{grant()}, envelope("grant", kGrant)},
        {reply::Grants{{grant()}}, envelope("grants", list({kGrant}))},
        {reply::Bool{false}, R"({"type":"bool","data":false})"},
        {reply::Bool{true}, R"({"type":"bool","data":true})"},
        {reply::DoctorReport{doctor()}, envelope("doctor_report", kDoctor)},
        {reply::Gc{plain_gc()}, envelope("gc", kPlainGc)},
        {reply::Gc{cloud_gc()}, envelope("gc", kCloudGc)},
        {reply::Handoff{handoff()}, envelope("handoff", kHandoff)},
        {reply::Handoffs{{handoff(), bare_handoff()}}, envelope("handoffs", list({kHandoff, kBareHandoff}))},
        {reply::Backup{backup()}, envelope("backup", kBackup)},
        {reply::Text{"line\nfeed\ttab \"quote\" /slash \xc3\xa9 \x1f\x7f"},
         R"({"type":"text","data":"line\nfeed\ttab \"quote\" /slash )" "\xc3\xa9" R"( \u001f)" "\x7f" R"("})"},
        {reply::Mount{mount()}, envelope("mount", kMount)},
        {reply::Empty{}, R"({"type":"empty"})"},
    };
}

// The writer appends to the string it is given, so each call starts from an empty one.
std::string compact(const Response& response) {
    std::string out;
    write_response(out, response);
    return out;
}
std::string pretty(const Response& response) {
    std::string out;
    write_response_pretty(out, response);
    return out;
}
// Goes the long way, building the whole JSON value and then printing it. This is the reference
// that the direct writer is compared with further down.
std::string sorted(const Response& response) { return json::dump(response_value(response)); }

// The text must be valid JSON, since the parser throws otherwise. A reply that is read without
// error returns a marker that matches no expected message, so a wrong acceptance shows up as a
// failed comparison.
std::string read_error(std::string_view text) {
    auto result = read_response(nlohmann::json::parse(text));
    return result ? "<accepted>" : result.error().message();
}

TEST(Response, WritesEveryVariantExactly) {
    std::set<std::size_t> variants;
    for (const auto& [response, text] : response_goldens()) {
        // Text already in the string must survive, which proves that the writer appends and does
        // not clear or overwrite.
        std::string out = "prefix:";
        write_response(out, response);
        EXPECT_EQ(out, "prefix:" + text);
        // Collects which alternatives the table has reached; repeats, such as the two bool rows,
        // count once.
        variants.insert(response.index());
    }
    // A new kind of reply without a row in the table makes this count fall short and fails the
    // test.
    EXPECT_EQ(variants.size(), std::variant_size_v<Response::variant>);
}

TEST(Response, ReadsEveryVariantBackFromEachForm) {
    for (const auto& [response, text] : response_goldens()) {
        // Parsed only to take the name and payload apart, so that the same reply can be laid out
        // as a two-element array.
        const auto document = nlohmann::ordered_json::parse(text);
        // The empty reply has no data member, yet the array form needs two elements, so null takes
        // the second place.
        const std::string array =
            "[" + document["type"].dump() + "," + (document.contains("data") ? document["data"].dump() : "null") + "]";
        // The first three reads start from a parsed value and the last three from text. The sorted
        // text carries a cosine of 0.1f as 0.10000000149011612, which must narrow back to the same
        // 32-bit number.
        const std::pair<std::string, quenlatch_protocol::Result<Response>> reads[] = {
            {"parsed", read_response(nlohmann::json::parse(text))},
            {"parsed array", read_response(nlohmann::json::parse(array))},
            {"value form", read_response(response_value(response))},
            {"text", json::from_text<Response>(text)},
            {"sorted text", json::from_text<Response>(sorted(response))},
            {"pretty text", json::from_text<Response>(pretty(response))},
        };
        for (const auto& [form, read] : reads) {
            // Must stop the test on failure, because the next line takes the reply out of the
            // result.
            ASSERT_TRUE(read) << form << ": " << read.error().message() << "\n  " << text;
            EXPECT_EQ(*read, response) << form << ": " << text;
        }
    }
}

TEST(Response, PrettyFormIndentsTwoSpacesPerLevel) {
    // With no payload there is no data line and no comma after the type.
    EXPECT_EQ(pretty(reply::Empty{}), "{\n  \"type\": \"empty\"\n}");
    EXPECT_EQ(pretty(reply::Bool{false}), "{\n  \"type\": \"bool\",\n  \"data\": false\n}");
    // An empty list or object stays closed on its own line, with no line break inside the
    // brackets.
    EXPECT_EQ(pretty(reply::Entries{}), "{\n  \"type\": \"entries\",\n  \"data\": []\n}");
    EXPECT_EQ(pretty(reply::Capabilities{}), "{\n  \"type\": \"capabilities\",\n  \"data\": {}\n}");
    // The record inside the envelope begins on the data line and its members go one level deeper,
    // to four spaces.
    EXPECT_EQ(pretty(reply::Mount{mount()}),
              "{\n"
              "  \"type\": \"mount\",\n"
              "  \"data\": {\n"
              "    \"destination\": \"/m\",\n"
              "    \"mode\": \"loopback-nfs-v3\",\n"
              "    \"mounted\": true,\n"
              "    \"synchronized\": true,\n"
              "    \"revision\": 18446744073709551615,\n"
              "    \"message\": \"Mounted.\"\n"
              "  }\n"
              "}");
    // A list adds a level of its own: the element's brace is at four spaces and its members at
    // six.
    EXPECT_EQ(pretty(reply::Grants{{grant()}}),
              "{\n  \"type\": \"grants\",\n  \"data\": [\n    {\n      \"principal\": \"agent-1\",\n"
              "      \"read\": true,\n      \"write\": true,\n      \"instruct\": false,\n      \"resolve\": true,\n"
              "      \"admin\": false,\n      \"origin\": \"grant-profile:agent\"\n    }\n  ]\n}");
}

// An entries reply printed entry by entry reads exactly as printed whole,
// its text taken away between entries: texts that need escaping, every
// optional member, one entry, none at all.
TEST(Response, EntriesPrintedPieceByPieceReadAsTheWholeReply) {
    // The path mixes a quote, a backslash, control bytes, 0x7f and multi-byte characters, and the
    // symlink has a newline and a tab, so every string here tests the escaping as well as the
    // layout.
    Entry awkward = file();
    awkward.path = "q\"uo\\te/\x01\x1f\x7f/ünï 日本 😀";
    awkward.symlink = "line\nbreak\ttab";
    awkward.content_id = "\"";
    // The three listings are none, one and several. The last ends with a default entry, whose
    // strings are all at their initial values.
    const std::vector<std::vector<Entry>> listings = {{}, {file()}, {directory(), awkward, Entry{}}};
    for (const auto& listing : listings) {
        std::string piece;
        std::string printed;
        // The printer writes into piece through a reference, so piece is declared first and
        // outlives it.
        quenlatch_protocol::EntriesPrinter printer(piece);
        for (const Entry& one : listing) {
            printer.entry(one);
            // Takes the text so far and leaves an empty string behind. The printer therefore
            // cannot look back at its output to decide whether a comma is due; it has to remember
            // that itself.
            printed += std::exchange(piece, std::string());
        }
        // For the empty listing no entry is ever printed, so the opening, the closing and the []
        // form must all come from the constructor and this call.
        printer.finish();
        // Collects what was written since the last entry was taken away, without which the closing
        // brackets would be missing.
        printed += piece;
        EXPECT_EQ(printed, pretty(reply::Entries{listing}));
    }
}

TEST(Response, ValueFormSortsEveryObject) {
    const nlohmann::json empty = response_value(reply::Empty{});
    EXPECT_EQ(empty, nlohmann::json({{"type", "empty"}}));
    // With a single member there is nothing to reorder, so the sorted and compact forms must match
    // byte for byte.
    EXPECT_EQ(sorted(reply::Empty{}), compact(reply::Empty{}));

    // Since data sorts before type, a sorted reply opens with its payload and closes with its
    // name, the reverse of the compact form.
    const std::string status_text = sorted(reply::Status{status()});
    EXPECT_TRUE(status_text.starts_with(R"({"data":{"authority":"local","authority_epoch":"1","catalog_watermark":"5",)"))
        << status_text;
    EXPECT_TRUE(status_text.ends_with(R"("tree_hash":"bb","workspace_id":"ws-1"},"type":"status"})")) << status_text;
    // Sorting goes down through all levels: inside the outcome, revision now comes before status.
    const std::string receipt_text = sorted(reply::Receipt{receipt()});
    EXPECT_TRUE(receipt_text.starts_with(R"({"data":{"catalog_watermark":"7","operation_id":"op-1","outcome":{"revision":{)"))
        << receipt_text;
    EXPECT_TRUE(receipt_text.ends_with(R"(},"status":"committed"}},"type":"receipt"})")) << receipt_text;
    EXPECT_EQ(sorted(reply::Capabilities{{{"mount", true}, {"conflicts", true}, {"hosted", false}}}),
              R"({"data":{"conflicts":true,"hosted":false,"mount":true},"type":"capabilities"})");

    // Counters stay exact: strings where the record writes strings, numbers elsewhere.
    EXPECT_EQ(response_value(reply::Status{status()})["data"]["head_revision"], "18446744073709551615");
    // Read back as an unsigned 64-bit integer; a value kept as a double could not hold
    // 18446744073709551615 exactly.
    EXPECT_EQ(response_value(reply::Mount{mount()})["data"]["revision"].get<std::uint64_t>(), kMax);
    // The 32-bit cosine is widened: its digits are those of the 64-bit value.
    const std::string recall = sorted(reply::RecallMatches{{full_match()}});
    EXPECT_NE(recall.find(R"("cosine_similarity":0.10000000149011612,)"), std::string::npos) << recall;
    // The compact form prints the shortest digits of the 32-bit number, so the same score is
    // longer in one form than in the other.
    EXPECT_NE(compact(reply::RecallMatches{{full_match()}}).find(R"("cosine_similarity":0.1,)"), std::string::npos);
}

// The daemon writes the value form straight from the reply; its bytes are
// those of printing the built value, in both layouts.
TEST(Response, ValueFormTextIsWrittenStraightFromTheReply) {
    // Puts the largest counter into both number forms of an entry, the bare node_version and the
    // quoted length, along with strings that need escaping.
    Entry odd = file();
    odd.path = "d\"q\\b/\x01\n\xc3\xa9/\x7f";
    odd.node_version = kMax;
    odd.length = kMax;
    odd.symlink = "t\tu";
    // The content starts with 0xff and a zero byte, so the bytes must be treated as data and not
    // as text or a terminated string. The capability names sort by byte value as Z, a" and é, and
    // one of them needs escaping as a key.
    std::vector<Response> replies = {
        reply::Entries{{odd, directory(), file()}},
        reply::Content{{0xff, 0x00, 'x'}, odd},
        reply::Capabilities{{{"\xc3\xa9", true}, {"Z", false}, {"a\"", true}}},
    };
    // The loop works on a table made for this call alone, so its replies can be moved out instead
    // of copied.
    for (auto& golden : response_goldens()) replies.push_back(std::move(golden.response));
    for (const auto& response : replies) {
        // As with the compact writer, the output must be added after existing text.
        std::string out = "prefix:";
        quenlatch_protocol::write_response_value(out, response);
        EXPECT_EQ(out, "prefix:" + sorted(response));
        // Compares the direct writer with the built value in each layout. Indentation, commas and
        // empty containers are decided separately by the two paths, so agreement in one layout
        // would not prove the other.
        for (const auto style : {json::Style::Compact, json::Style::Indented}) {
            std::string text;
            json::append_sorted(text, response, style);
            EXPECT_EQ(text, json::dump(response_value(response), style));
        }
    }
}

// Looks for the null in the written text only, and does not read it back, since a null rrf_score
// is refused by the reader.
TEST(Response, NonFiniteScoresAreNullInEveryForm) {
    HybridRecallMatch match = full_match();
    match.rrf_score = INFINITY;
    const Response response = reply::RecallMatches{{match}};
    EXPECT_NE(compact(response).find(R"("rrf_score":null)"), std::string::npos);
    // The pretty form has a space after the colon, so it needs a search text of its own.
    EXPECT_NE(pretty(response).find(R"("rrf_score": null)"), std::string::npos);
    EXPECT_NE(sorted(response).find(R"("rrf_score":null)"), std::string::npos);
}

TEST(Response, ReaderTakesOtherLayoutsOfTheSameReply) {
    // Shows what may vary: unknown members at either level are skipped, the name may be an object
    // with one null member, a capability may have a name not used elsewhere, and a payload record
    // may be an array. The content case also gives entry before bytes, so the order of members
    // does not matter.
    const std::pair<std::string, Response> cases[] = {
        {R"({"type":"empty"})", reply::Empty{}},
        {R"({"type":"empty","data":null})", reply::Empty{}},
        {R"(["empty",null])", reply::Empty{}},
        {R"({"data":"s","type":"text","other":1})", reply::Text{"s"}},
        {R"({"other":[1],"type":"text","data":"s"})", reply::Text{"s"}},
        {R"({"data":"s","type":{"text":null}})", reply::Text{"s"}},
        {R"(["text","s"])", reply::Text{"s"}},
        {R"({"type":"entries","data":[]})", reply::Entries{}},
        {R"({"type":"capabilities","data":{"teleport":true}})", reply::Capabilities{{{"teleport", true}}}},
        {R"({"type":"content","data":{"entry":)" + std::string(kFile) + R"(,"bytes":"","x":1}})",
         reply::Content{{}, file()}},
        {R"({"type":"backup","data":{"workspace_id":"w","head_revision":"1","head_hash":"h","tree_hash":"t",)"
         R"("catalog_watermark":"2","created_at":"c"}})",
         reply::Backup{BackupReceipt{"w", 1, "h", "t", 2, "c", std::nullopt}}},
        {R"({"type":"gc","data":[false,false,null,1,2,3,4,5,6,7,true,8,18446744073709551615]})", reply::Gc{plain_gc()}},
    };
    for (const auto& [text, response] : cases) {
        const auto read = read_response(nlohmann::json::parse(text));
        // Stops here on a refusal, since there is no reply to compare and the message is the
        // useful part.
        ASSERT_TRUE(read) << read.error().message() << "\n  " << text;
        EXPECT_EQ(*read, response) << text;
    }
}

// Error messages list the names in exactly this order, so a reply that is added or renamed must be
// changed here at the same place.
constexpr std::string_view kAllResponseNames =
    "`status`, `capabilities`, `entries`, `content`, `receipt`, `upload`, `revisions`, `conflicts`, "
    "`conflict_detail`, `staged_list`, `recall_matches`, `grant`, `grants`, `bool`, `doctor_report`, `gc`, "
    "`handoff`, `handoffs`, `backup`, `text`, `mount`, `empty`";

// The expected texts are compared whole, so any change of wording in the reader breaks this test,
// as does a change in which of two faults is found first.
TEST(Response, ReaderRefusesWithItsTexts) {
    // Twelve valid fields and one more, so the length is the only fault. It is used below inside
    // both envelope layouts, which refuse it in different words.
    const std::string thirteen = R"(["ws","/","1","h","t","2","3","local","0600-file","0","1",1,"extra"])";
    // The parser sorts members, so in each object case data comes before type and is held until
    // the name is known. In an array the name comes first and the payload is read directly. That
    // is why a wrong name or a surplus element gets one message in an object and another in an
    // array. In the base64 cases, abc lacks its padding, a single symbol is too short to hold a
    // byte, and 42 is the code of the asterisk at offset 1.
    const std::pair<std::string, std::string> cases[] = {
        // The envelope.
        {R"("x")", "invalid type: string \"x\", expected adjacently tagged enum Response"},
        {"5", "invalid type: integer `5`, expected adjacently tagged enum Response"},
        {"true", "invalid type: boolean `true`, expected adjacently tagged enum Response"},
        {"null", "invalid type: null, expected adjacently tagged enum Response"},
        {"{}", "missing field `type`"},
        {R"({"data":{}})", "missing field `type`"},
        {R"({"type":"status"})", "missing field `data`"},
        {"[]", "invalid length 0, expected adjacently tagged enum Response"},
        {R"(["empty"])", "invalid length 1, expected adjacently tagged enum Response"},
        {R"(["text"])", "invalid length 1, expected adjacently tagged enum Response"},
        {R"(["text","s",null])", "invalid length 3, expected fewer elements in array"},
        {R"([5,"s"])", "invalid type: integer `5`, expected variant identifier"},
        {R"([{"text":null},"s"])", "invalid type: map, expected variant identifier"},
        // The name.
        {R"({"type":"Text","data":"s"})", "unknown variant `Text`, expected one of " + std::string(kAllResponseNames)},
        {R"({"type":"text ","data":"s"})", "unknown variant `text `, expected one of " + std::string(kAllResponseNames)},
        {R"({"data":"s","type":{"text":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"data":"s","type":{}})", "invalid value: map, expected map with a single key"},
        {R"({"data":"s","type":{"text":null,"bool":null}})", "invalid value: map, expected map with a single key"},
        {R"({"data":"s","type":7})", "invalid type: integer `7`, expected string or map"},
        {R"({"data":5,"type":"nope"})", "unknown variant `nope`, expected one of " + std::string(kAllResponseNames)},
        // The payload.
        {R"({"type":"empty","data":{}})", "invalid type: map, expected unit variant Response::Empty"},
        {R"({"type":"entries","data":null})", "invalid type: null, expected a sequence"},
        {R"({"type":"entries","data":[{}]})", "missing field `path`"},
        {R"({"type":"capabilities","data":{"mount":"yes"}})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"type":"capabilities","data":[]})", "invalid type: sequence, expected a map"},
        {R"({"type":"content","data":[]})", "invalid type: sequence, expected struct variant Response::Content"},
        {R"({"type":"content","data":{}})", "missing field `bytes`"},
        {R"({"type":"content","data":{"bytes":""}})", "missing field `entry`"},
        {R"({"type":"content","data":{"bytes":5}})", "invalid type: integer `5`, expected a string"},
        {R"({"type":"content","data":{"bytes":"abc","entry":)" + std::string(kFile) + "}}", "Invalid padding"},
        {R"({"type":"content","data":{"bytes":"a","entry":)" + std::string(kFile) + "}}", "Invalid input length: 1"},
        {R"({"type":"content","data":{"bytes":"a*==","entry":)" + std::string(kFile) + "}}", "Invalid symbol 42, offset 1."},
        {R"({"type":"bool","data":"x"})", "invalid type: string \"x\", expected a boolean"},
        {R"({"type":"text","data":5})", "invalid type: integer `5`, expected a string"},
        {R"({"type":"status","data":"x"})", "invalid type: string \"x\", expected struct WorkspaceStatus"},
        {R"({"type":"mount","data":null})", "invalid type: null, expected struct MountStatus"},
        {R"({"type":"grant","data":[]})", "invalid length 0, expected struct Grant with 7 elements"},
        {R"({"type":"status","data":)" + thirteen + "}", "invalid length 13, expected 12 elements in sequence"},
        {R"(["status",)" + thirteen + "]", "invalid length 13, expected fewer elements in array"},
        {R"({"type":"upload","data":["u",5,"",0,false,1]})", "invalid length 6, expected 5 elements in sequence"},
        {R"({"type":"revisions","data":[{"sequence":4}]})", "invalid type: integer `4`, expected a string"},
        // A fault in the name is met before one in the payload held for it.
        {R"({"data":{"bytes":5},"type":"nope"})", "unknown variant `nope`, expected one of " + std::string(kAllResponseNames)},
    };
    // Uses EXPECT so that one wrong message does not hide the rest, and prints the input to tell
    // the cases apart.
    for (const auto& [text, message] : cases) EXPECT_EQ(read_error(text), message) << text;
}

TEST(Response, ReaderErrorsAreInternalWithoutPosition) {
    // The envelope and the name are fine here, so the error comes from the payload alone.
    const auto result = read_response(nlohmann::json::parse(R"({"type":"bool","data":"x"})"));
    // The error may only be read when the result holds one, so the test ends here if the reply was
    // accepted.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), quenlatch_protocol::ErrorKind::Internal);
    // The full text is the kind, a colon and the message, with no line or column after it: a
    // parsed value no longer knows where in the text it stood.
    EXPECT_EQ(result.error().to_string(), "internal error: invalid type: string \"x\", expected a boolean");
}

}  // namespace
