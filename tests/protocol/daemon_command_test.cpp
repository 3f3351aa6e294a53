// The daemon request: the exact text of every variant, the forms the reader
// takes beyond it, and its refusals.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon_fixtures.hpp"
#include "protocol/daemon/command.hpp"
#include "record_checks.hpp"

namespace {

namespace json = quenlatch_protocol::json;
namespace cmd = quenlatch_protocol::cmd;
namespace op = quenlatch_protocol::op;
using quenlatch_protocol::Actor;
using quenlatch_protocol::Binding;
using quenlatch_protocol::Command;
using quenlatch_protocol::CommitMode;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Condition;
using quenlatch_protocol::GcOptions;
using quenlatch_protocol::Grant;
using quenlatch_protocol::read_command;
using quenlatch_protocol::write_command;
using daemon_fixtures::grant;
using daemon_fixtures::kGrant;

// Has to describe the same record as kRequest: the golden rows put this value in the command and
// that text in the expected JSON, so a change to one needs the same change in the other.
CommitRequest request() {
    return {3,
            CommitMode::CheckTouched,
            "op-1",
            Actor{"agent-1", "s1", "t1", "fix"},
            {Condition{"a.md", Binding{"n1", "v1"}}},
            {op::Write{"a.md", {'h', 'i'}, 420}, op::Move{"b", "c"}}};
}
// Inside the embedded request base_revision is a quoted string, although revisions that are direct
// arguments of a command are bare numbers. The two bytes of the write appear as padded base64,
// "aGk=" for "hi".
constexpr std::string_view kRequest =
    R"({"base_revision":"3","mode":"check_touched","operation_id":"op-1",)"
    R"("actor":{"actor":"agent-1","session":"s1","task":"t1","summary":"fix"},)"
    R"("read_dependencies":[{"path":"a.md","expected":{"node_id":"n1","version":"v1"}}],)"
    R"("operations":[{"op":"write","path":"a.md","bytes":"aGk=","mode":420},{"op":"move","from":"b","to":"c"}]})";

// Splices the shared records' text into a golden line: "$G" a grant, "$R" a request.
std::string golden(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound check comes first so that a dollar sign at the very end is not followed by a
        // read past the text. A dollar sign before any other letter is copied unchanged.
        if (text[i] == '$' && i + 1 < text.size() && (text[i + 1] == 'G' || text[i + 1] == 'R')) {
            out += text[i + 1] == 'G' ? kGrant : kRequest;
            // Skips the marker's letter, which would otherwise be copied after the record: "$R}"
            // becomes the request text followed by "}".
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Pairs a command with JSON text. In command_goldens() the text is exactly what the writer must
// produce; in AcceptsWhatTheWriterNeverMakes it is only something the reader must turn into that
// command.
struct CommandGolden {
    Command command;
    std::string text;
};

// Needs at least one row for every alternative of Command, since WritesEveryVariantExactly counts
// the distinct ones. The same rows drive the reading test, so each text must also be readable in
// all of its other forms.
std::vector<CommandGolden> command_goldens() {
    // The largest 64-bit value must come out with all its digits, as a bare number; a double could
    // not hold it exactly.
    constexpr std::uint64_t kMax = UINT64_MAX;
    return {
        {cmd::Status{}, R"({"command":"status"})"},
        {cmd::Capabilities{}, R"({"command":"capabilities"})"},
        {cmd::List{"docs", std::nullopt}, R"({"command":"list","args":{"path":"docs","revision":null}})"},
        {cmd::List{"a\"b\\c\n\t\x01/\xc3\xa9", 7},
         R"({"command":"list","args":{"path":"a\"b\\c\n\t\u0001/)" "\xc3\xa9" R"(","revision":7}})"},
        {cmd::Read{"a.md", kMax}, R"({"command":"read","args":{"path":"a.md","revision":18446744073709551615}})"},
        {cmd::Commit{request(), grant()}, golden(R"({"command":"commit","args":{"request":$R,"grant":$G}})")},
        {cmd::BeginUpload{"+0012", std::nullopt},
         R"({"command":"begin_upload","args":{"length":"+0012","expected_digest":null}})"},
        {cmd::BeginUpload{"12", "d1"}, R"({"command":"begin_upload","args":{"length":"12","expected_digest":"d1"}})"},
        {cmd::UploadPart{"u-1", 0, {}}, R"({"command":"upload_part","args":{"upload_id":"u-1","index":0,"bytes":""}})"},
        {cmd::UploadPart{"u-1", 4294967295u, {0xff}},
         R"({"command":"upload_part","args":{"upload_id":"u-1","index":4294967295,"bytes":"/w=="}})"},
        {cmd::UploadPart{"u-1", 1, {1, 2, 3, 4}},
         R"({"command":"upload_part","args":{"upload_id":"u-1","index":1,"bytes":"AQIDBA=="}})"},
        {cmd::SealUpload{"u-1"}, R"({"command":"seal_upload","args":{"upload_id":"u-1"}})"},
        {cmd::UploadStatus{"u-1"}, R"({"command":"upload_status","args":{"upload_id":"u-1"}})"},
        {cmd::Log{0}, R"({"command":"log","args":{"limit":0}})"},
        {cmd::Log{kMax}, R"({"command":"log","args":{"limit":18446744073709551615}})"},
        {cmd::Mount{"/m", "local-owner", false, std::nullopt},
         R"({"command":"mount","args":{"destination":"/m","actor":"local-owner","native":false,"client_port":null}})"},
        {cmd::Mount{"/m", "a", true, 0},
         R"({"command":"mount","args":{"destination":"/m","actor":"a","native":true,"client_port":0}})"},
        {cmd::Mount{"/m", "a", true, 65535},
         R"({"command":"mount","args":{"destination":"/m","actor":"a","native":true,"client_port":65535}})"},
        {cmd::Unmount{"/m"}, R"({"command":"unmount","args":{"destination":"/m"}})"},
        {cmd::Sync{"/d", grant()}, golden(R"({"command":"sync","args":{"destination":"/d","grant":$G}})")},
        {cmd::Checkout{"/c", std::nullopt, "default-agent"},
         R"({"command":"checkout","args":{"destination":"/c","revision":null,"actor":"default-agent"}})"},
        {cmd::Checkout{"/c", 5, "bob"}, R"({"command":"checkout","args":{"destination":"/c","revision":5,"actor":"bob"}})"},
        {cmd::Stage{request()}, golden(R"({"command":"stage","args":{"request":$R}})")},
        {cmd::PublishStage{"st-1", grant()},
         golden(R"({"command":"publish_stage","args":{"staged_id":"st-1","grant":$G}})")},
        {cmd::RetryMemory{"cf-1", request(), grant()},
         golden(R"({"command":"retry_memory","args":{"previous_conflict":"cf-1","request":$R,"grant":$G}})")},
        {cmd::Conflicts{}, R"({"command":"conflicts"})"},
        {cmd::Resolve{"cf-2", request(), grant()},
         golden(R"({"command":"resolve","args":{"conflict_id":"cf-2","request":$R,"grant":$G}})")},
        {cmd::Handoff{"ship it", 4, std::nullopt, "tests pass", "review"},
         R"({"command":"handoff","args":{"objective":"ship it","base_revision":4,"result_revision":null,)"
         R"("validation":"tests pass","next_action":"review"}})"},
        {cmd::Handoff{"o", 4, 5, "v", "n"},
         R"({"command":"handoff","args":{"objective":"o","base_revision":4,"result_revision":5,"validation":"v","next_action":"n"}})"},
        {cmd::Handoffs{}, R"({"command":"handoffs","args":{"limit":null,"id":null}})"},
        {cmd::Handoffs{10, "h-1"}, R"({"command":"handoffs","args":{"limit":10,"id":"h-1"}})"},
        {cmd::Export{"/e", std::nullopt}, R"({"command":"export","args":{"destination":"/e","revision":null}})"},
        {cmd::Backup{"/b.qlb"}, R"({"command":"backup","args":{"destination":"/b.qlb"}})"},
        {cmd::Doctor{}, R"({"command":"doctor"})"},
        {cmd::DoctorReport{}, R"({"command":"doctor_report"})"},
        {cmd::Gc{},
         R"({"command":"gc","args":{"options":{"dry_run":false,"compact":false,"retention_days":null},"cloud":false}})"},
        {cmd::Gc{GcOptions{true, true, 30}, true},
         R"({"command":"gc","args":{"options":{"dry_run":true,"compact":true,"retention_days":30},"cloud":true}})"},
        {cmd::HybridRecall{"q", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         R"({"command":"hybrid_recall","args":{"query":"q","limit":null,"project":null,"memory_type":null,"token_budget":null}})"},
        {cmd::HybridRecall{"q", 5, "p", "decision", 2000},
         R"({"command":"hybrid_recall","args":{"query":"q","limit":5,"project":"p","memory_type":"decision","token_budget":2000}})"},
        {cmd::ConflictInspect{"cf-1"}, R"({"command":"conflict_inspect","args":{"conflict_id":"cf-1"}})"},
        {cmd::StageList{}, R"({"command":"stage_list"})"},
        {cmd::GrantSet{grant()}, golden(R"({"command":"grant_set","args":{"grant":$G}})")},
        {cmd::GrantSeed{grant()}, golden(R"({"command":"grant_seed","args":{"grant":$G}})")},
        {cmd::GrantList{}, R"({"command":"grant_list"})"},
        {cmd::GrantRevoke{"agent-1"}, R"({"command":"grant_revoke","args":{"principal":"agent-1"}})"},
        {cmd::Undo{9, Actor{"agent-1", "s1", "t1", "undo it"}, grant()},
         golden(R"({"command":"undo","args":{"revision":9,)"
                R"("actor":{"actor":"agent-1","session":"s1","task":"t1","summary":"undo it"},"grant":$G}})")},
        {cmd::Shutdown{}, R"({"command":"shutdown"})"},
        {cmd::FolderFailure{"/home/u/Drive"}, R"({"command":"folder_failure","args":{"destination":"/home/u/Drive"}})"},
    };
}

// The forms a client could send for the same request: "args" first, the
// [name, args] array, and the members laid out over lines.
std::vector<std::string> other_forms(const std::string& text) {
    // The ordered type keeps the members of "args" in their written order, so these forms differ
    // from the golden text only in the envelope and the whitespace.
    const auto document = nlohmann::ordered_json::parse(text);
    // Dumping the name keeps its quotes, so it can be pasted straight into the new text.
    const std::string name = document["command"].dump();
    // Commands without arguments get an explicit null here, so the reader has to accept that as
    // equal to leaving "args" out. For status the array form becomes ["status",null].
    const std::string args = document.contains("args") ? document["args"].dump() : "null";
    return {
        R"({"args":)" + args + R"(,"command":)" + name + "}",
        "[" + name + "," + args + "]",
        " \n" + document.dump(2) + "\r\n\t ",
    };
}

// Gives the refusal's message without its position, so the tables need not list where in the text
// each error was found.
std::string command_error(std::string_view text) {
    auto result = read_command(text);
    // An accepted text yields a string that no table row expects, so it shows up as an ordinary
    // mismatch and the remaining rows still run.
    if (result) return "<accepted>";
    const std::string message = record_checks::strip_position(result.error().message());
    // If stripping changed nothing, the message had no position to begin with. That is a failure
    // of its own, because the comparison in the caller would not notice it.
    EXPECT_NE(message, result.error().message()) << "no position: " << text;
    return message;
}

TEST(Command, WritesEveryVariantExactly) {
    std::set<std::size_t> variants;
    for (const auto& [command, text] : command_goldens()) {
        // Starting with text already in the buffer shows that write_command appends and leaves
        // earlier content alone.
        std::string out = "prefix:";
        write_command(out, command);
        EXPECT_EQ(out, "prefix:" + text);
        variants.insert(command.index());
    }
    // Fails when a command is added without a golden row. Several rows may share one alternative,
    // which is why indices are collected in a set instead of counting rows. The size is taken from
    // Command::variant because variant_size is defined for std::variant itself.
    EXPECT_EQ(variants.size(), std::variant_size_v<Command::variant>);
}

TEST(Command, ReadsEveryVariantBackFromEachForm) {
    for (const auto& [command, text] : command_goldens()) {
        const auto read = read_command(text);
        // Stops the test before the dereference below, which would be invalid on a failed read.
        ASSERT_TRUE(read) << read.error().message() << "\n  " << text;
        EXPECT_EQ(*read, command) << text;
        // Reads through a parsed document instead of text. The default nlohmann object sorts its
        // keys, so "args" comes before "command" here and the members inside "args" lose their
        // written order too.
        EXPECT_EQ(json::from_value<Command>(nlohmann::json::parse(text)).value(), command) << text;
        for (const auto& form : other_forms(text)) {
            const auto other = read_command(form);
            ASSERT_TRUE(other) << other.error().message() << "\n  " << form;
            EXPECT_EQ(*other, command) << form;
        }
    }
}

// Builds arrays inside one another, so nested(2) is "[[]]". The callers put the result inside an
// object, which adds one more level.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Lists input that is valid although the writer has another spelling for it. Tightening the reader
// on any of these rows would refuse requests it now takes.
TEST(Command, AcceptsWhatTheWriterNeverMakes) {
    // A command without arguments may have null "args" or be named by an object such as
    // {"shutdown":null}. Escaped member names are decoded before they are matched, and unknown
    // members are skipped in the envelope and in the arguments. Missing members take defaults:
    // limit 0, actor "default-agent", native false. Options and actors may be arrays whose missing
    // tail is defaulted, so [true] sets only dry_run. The length "twelve" passes because the
    // reader takes it as plain text. The last row nests 127 levels, counting the outer object, one
    // fewer than the refused case.
    const CommandGolden cases[] = {
        {cmd::Status{}, R"({"command":"status","args":null})"},
        {cmd::Shutdown{}, R"({"args":null,"command":"shutdown"})"},
        {cmd::Shutdown{}, R"({"command":{"shutdown":null}})"},
        {cmd::Shutdown{}, R"(["shutdown",null])"},
        {cmd::List{"p", std::nullopt}, R"({"\u0063ommand":"list","args":{"p\u0061th":"p"}})"},
        {cmd::List{"p", std::nullopt},
         R"({"x":{"deep":[1,{"a":null}]},"command":"list","y":true,"args":{"z":[],"path":"p","w":"s"},"v":1})"},
        {cmd::List{"p", std::nullopt}, R"({"command":"list","args":{"path":"p","revision":null}})"},
        {cmd::Log{0}, R"({"command":"log","args":{}})"},
        {cmd::Checkout{"/c", std::nullopt, "default-agent"}, R"({"command":"checkout","args":{"destination":"/c"}})"},
        {cmd::Mount{"/m", "a", false, std::nullopt}, R"({"command":"mount","args":{"destination":"/m","actor":"a"}})"},
        {cmd::Gc{}, R"({"command":"gc","args":{}})"},
        {cmd::Gc{}, R"({"command":"gc","args":{"options":{"retention_days":null}}})"},
        {cmd::Gc{GcOptions{true, false, std::nullopt}, false}, R"({"command":"gc","args":{"options":[true]}})"},
        {cmd::Gc{GcOptions{false, true, 3}, false}, R"({"args":{"options":[false,true,3]},"command":"gc"})"},
        {cmd::Gc{}, R"({"command":"gc","args":{"options":[]}})"},
        {cmd::Handoffs{}, R"({"command":"handoffs","args":{}})"},
        {cmd::BeginUpload{"twelve", std::nullopt}, R"({"command":"begin_upload","args":{"length":"twelve"}})"},
        {cmd::UploadPart{"u", 0, {}}, R"({"command":"upload_part","args":{"upload_id":"u","index":0,"bytes":""}})"},
        {cmd::Undo{1, Actor{"a", "", "", ""}, grant()},
         golden(R"({"command":"undo","args":{"grant":$G,"actor":["a"],"revision":1}})")},
        {cmd::Status{}, R"({"command":"status","x":)" + nested(126) + "}"},
    };
    for (const auto& [command, text] : cases) {
        const auto read = read_command(text);
        ASSERT_TRUE(read) << read.error().message() << "\n  " << text;
        EXPECT_EQ(*read, command) << text;
    }
}

// Part of the expected error text, so names, backquotes, separators and order must all match the
// reader's message; a new command has to be added here as well.
constexpr std::string_view kAllCommandNames =
    "`status`, `capabilities`, `list`, `read`, `commit`, `begin_upload`, `upload_part`, `seal_upload`, "
    "`upload_status`, `log`, `mount`, `unmount`, `sync`, `checkout`, `stage`, `publish_stage`, `retry_memory`, "
    "`conflicts`, `resolve`, `handoff`, `handoffs`, `export`, `backup`, `doctor`, `doctor_report`, `gc`, "
    "`hybrid_recall`, `conflict_inspect`, `stage_list`, `grant_set`, `grant_seed`, `grant_list`, `grant_revoke`, "
    "`undo`, `shutdown`, `folder_failure`";

// The rejected name is echoed exactly as sent, which is how "status " with its trailing space can
// be told from the valid name.
std::string unknown(std::string_view name) {
    return "unknown variant `" + std::string(name) + "`, expected one of " + std::string(kAllCommandNames);
}

// Pins the exact wording of each refusal. Some rows hold two problems on purpose: {"revision":"x"}
// for list also lacks a path, yet the type error wins, because missing members are looked for only
// after those present have been read.
TEST(Command, RefusesWithTheReadersTexts) {
    // An integer just past a narrow type is an invalid value, as 65536 is for u16, but one past 64
    // bits is parsed as a floating point number and becomes an invalid type. Base64 must be
    // canonical: "AR==" fails because R stands for 010001 and its last four bits would be lost,
    // whereas Q is 010000. The numbers in those messages are character codes, 82 for R and 32 for
    // a space. Four options give different texts depending on member order, since arguments that
    // come before the tag are read with their length already known.
    const std::pair<std::string, std::string> cases[] = {
        // The document and its envelope.
        {"", "EOF while parsing a value"},
        {" \n ", "EOF while parsing a value"},
        {"5", "invalid type: integer `5`, expected adjacently tagged enum Command"},
        {"null", "invalid type: null, expected adjacently tagged enum Command"},
        {R"("status")", "invalid type: string \"status\", expected adjacently tagged enum Command"},
        {R"({"command":"status"}x)", "trailing characters"},
        {R"({"command":"status"} {})", "trailing characters"},
        {R"({"command":"list")", "EOF while parsing an object"},
        {"{}", "missing field `command`"},
        {R"({"x":1})", "missing field `command`"},
        {R"({"args":{"path":"p"}})", "missing field `command`"},
        {R"({"command":"list"})", "missing field `args`"},
        {R"({"command":"status","command":"status"})", "duplicate field `command`"},
        {R"({"command":"list","args":{"path":"p"},"command":"list"})", "duplicate field `command`"},
        {R"({"command":"list","args":{"path":"p"},"args":{}})", "duplicate field `args`"},
        {R"({"args":{},"args":{},"command":"list"})", "duplicate field `args`"},
        {R"({"command":"status","x":)" + nested(127) + "}", "recursion limit exceeded"},
        // The tag.
        {R"({"command":"Status"})", unknown("Status")},
        {R"({"command":"status "})", unknown("status ")},
        {R"(["nope",null])", unknown("nope")},
        {R"({"command":5})", "expected value"},
        {R"({"command":{}})", "expected value"},
        {R"({"command":{"shutdown":null,"status":null}})", "expected value"},
        {R"({"command":{"shutdown":1}})", "invalid type: integer `1`, expected unit"},
        {"[]", "invalid length 0, expected adjacently tagged enum Command"},
        {R"(["shutdown"])", "invalid length 1, expected adjacently tagged enum Command"},
        {R"(["shutdown",null,null])", "trailing characters"},
        {R"([{"shutdown":null},null])", "invalid type: map, expected variant identifier"},
        // The arguments' shape.
        {R"({"command":"status","args":{}})", "invalid type: map, expected unit variant Command::Status"},
        {R"({"command":"shutdown","args":[]})", "invalid type: sequence, expected unit variant Command::Shutdown"},
        {R"({"command":"list","args":null})", "invalid type: null, expected struct variant Command::List"},
        {R"({"command":"list","args":["p",null]})", "invalid type: sequence, expected struct variant Command::List"},
        {R"({"command":"list","args":{}})", "missing field `path`"},
        {R"({"command":"list","args":{"path":"a","path":"b"}})", "duplicate field `path`"},
        {R"({"command":"list","args":{"path":"a","revision":null,"revision":null}})", "duplicate field `revision`"},
        {R"({"command":"list","args":{"revision":"x"}})", "invalid type: string \"x\", expected u64"},
        {R"({"command":"list","args":{"path":5}})", "invalid type: integer `5`, expected a string"},
        // Integer widths and forms.
        {R"({"command":"mount","args":{"destination":"/m","actor":"a","client_port":65536}})",
         "invalid value: integer `65536`, expected u16"},
        {R"({"command":"mount","args":{"destination":"/m","actor":"a","client_port":-1}})",
         "invalid value: integer `-1`, expected u16"},
        {R"({"command":"upload_part","args":{"upload_id":"u","index":4294967296,"bytes":""}})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"command":"log","args":{"limit":-1}})", "invalid value: integer `-1`, expected u64"},
        {R"({"command":"log","args":{"limit":1.5}})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"command":"log","args":{"limit":1e3}})", "invalid type: floating point `1000.0`, expected u64"},
        {R"({"command":"log","args":{"limit":18446744073709551616}})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {R"({"command":"undo","args":{"revision":"5"}})", "invalid type: string \"5\", expected u64"},
        {R"({"command":"begin_upload","args":{"length":5}})", "invalid type: integer `5`, expected a string"},
        {R"({"command":"mount","args":{"destination":"/m","actor":"a","native":"yes"}})",
         "invalid type: string \"yes\", expected a boolean"},
        // Bytes.
        {R"({"command":"upload_part","args":{"upload_id":"u","index":0,"bytes":"AQ"}})", "Invalid padding"},
        {R"({"command":"upload_part","args":{"upload_id":"u","index":0,"bytes":"AR=="}})",
         "Invalid last symbol 82, offset 1."},
        {R"({"command":"upload_part","args":{"upload_id":"u","index":0,"bytes":"A Q=="}})",
         "Invalid symbol 32, offset 1."},
        // The options of a collection.
        {R"({"command":"gc","args":{"options":null}})", "invalid type: null, expected struct GcOptions"},
        {R"({"command":"gc","args":{"options":"x"}})", "invalid type: string \"x\", expected struct GcOptions"},
        {R"({"command":"gc","args":{"options":{"dry_run":true,"dry_run":false}}})", "duplicate field `dry_run`"},
        {R"({"command":"gc","args":{"options":{"dry_run":null}}})", "invalid type: null, expected a boolean"},
        {R"({"command":"gc","args":{"options":[true,false,null,1]}})", "trailing characters"},
        {R"({"args":{"options":[true,false,null,1]},"command":"gc"})",
         "invalid length 4, expected 3 elements in sequence"},
        // Embedded records fail the read with their own readers' texts.
        {golden(R"({"command":"commit","args":{"request":$R,"grant":{"principal":"p"}}})"), "missing field `read`"},
        {golden(R"({"command":"commit","args":{"request":{},"grant":$G}})"), "missing field `base_revision`"},
        {golden(R"({"command":"undo","args":{"revision":1,"actor":{},"grant":$G}})"), "missing field `actor`"},
    };
    // Uses a non-fatal check so one changed message does not hide the others, and prints the input
    // because many rows share the same expected text.
    for (const auto& [text, message] : cases) EXPECT_EQ(command_error(text), message) << text;
}

// When a request has several faults, which one is reported depends on where "args" stands relative
// to "command". These rows keep that choice stable.
TEST(Command, ReportsTheFirstProblemInTheOrderOfItsMembers) {
    // Arguments that come before the tag cannot be interpreted until the command is known, so a
    // bogus name wins over the bad path. Once the tag is read they are decoded at once, ahead of
    // any later member: the bad path beats a repeated "args" after the tag, but loses to one
    // before it. With the tag first, problems appear in reading order. A repeated "command" is
    // refused on its name alone, so its value "bogus" is never reported as unknown.
    const std::pair<std::string, std::string> cases[] = {
        // "args" first: its tag, then its arguments, then what follows the tag.
        {R"({"args":{"path":5},"command":"bogus"})", unknown("bogus")},
        {R"({"args":{"path":5},"command":"list","args":1})", "invalid type: integer `5`, expected a string"},
        {R"({"args":{"path":5},"args":1,"command":"list"})", "duplicate field `args`"},
        {R"({"args":{"x":1},"command":"list","command":"list"})", "missing field `path`"},
        // "command" first: document order.
        {R"({"command":"bogus","args":{"path":5}})", unknown("bogus")},
        {R"({"command":"list","command":"bogus","args":{}})", "duplicate field `command`"},
        {R"({"command":"list","args":{"path":5},"command":"list"})", "invalid type: integer `5`, expected a string"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(command_error(text), message) << text;
}

}  // namespace
