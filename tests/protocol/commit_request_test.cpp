/*
 * Checks the JSON forms of a commit request and of the operations and conditions it carries. A
 * sample request holding one operation of every kind is compared with a fixed text, and the same
 * operations serve the tests of defaults and paths. Reading is tried from plain text, from a
 * generic value and from buffered content, because these agree on valid records but can differ in
 * the tags they accept and in how they word a refusal. Other tests cover what may be left out,
 * what is filled in on writing, and which strings an operation reports as its paths.
 */
#include <gtest/gtest.h>

#include "protocol/json/value_bridge.hpp"
#include "protocol/records/commit_request.hpp"
#include "record_checks.hpp"

namespace {

namespace json = quenlatch_protocol::json;
using quenlatch_protocol::Actor;
using quenlatch_protocol::Binding;
using quenlatch_protocol::CommitMode;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Condition;
using quenlatch_protocol::Operation;
using record_checks::buffered_error;
using record_checks::expect_refusals;
using record_checks::expect_round_trips;
using record_checks::text_error;
using record_checks::value_error;
namespace op = quenlatch_protocol::op;

// The order matters in two places: it must match the fixed text below and the expected list in the
// paths test, which walks it by index.
std::vector<Operation> every_kind() {
    return {
        op::Write{"a.txt", {0, 255, 'x'}, 420},
        op::WriteUpload{"b.bin", "up-1", 0},
        op::CreateDir{"d", 493},
        op::Symlink{"l", "../t"},
        op::Delete{"d", true},
        op::Move{"a.txt", "c.txt"},
    };
}

// One dependency carries a binding and the other none, so both forms of `expected` are exercised.
// The quote and the two-byte character test escaping inside nested records.
CommitRequest sample_request() {
    return {7, CommitMode::ExactHead, "op-1", Actor{"default-agent", "s", "t", "m"},
            {{"docs/a.md", Binding{"n\"1", "v\xc3\xa9"}}, {"missing", std::nullopt}},
            every_kind()};
}

// Adjacent literals join into one text, shared by the request test and the operation list test.
// The bytes 0, 255 and 'x' (0x78) split into the values 0, 15, 61 and 56, which base64 spells
// "AP94".
constexpr std::string_view kOperationsText =
    R"([{"op":"write","path":"a.txt","bytes":"AP94","mode":420},)"
    R"({"op":"write_upload","path":"b.bin","upload_id":"up-1","mode":0},)"
    R"({"op":"create_dir","path":"d","mode":493},{"op":"symlink","path":"l","target":"../t"},)"
    R"({"op":"delete","path":"d","recursive":true},{"op":"move","from":"a.txt","to":"c.txt"}])";

TEST(CommitRequest, CompactFormIsExact) {
    // The two-byte character sits in an ordinary literal between the raw ones, because a raw
    // literal would keep the backslashes as text.
    EXPECT_EQ(json::to_compact(sample_request()),
              R"({"base_revision":"7","mode":"exact_head","operation_id":"op-1",)"
              R"("actor":{"actor":"default-agent","session":"s","task":"t","summary":"m"},)"
              R"("read_dependencies":[{"path":"docs/a.md","expected":{"node_id":"n\"1","version":"v)"
              "\xc3\xa9"
              R"("}},{"path":"missing","expected":null}],"operations":)" +
                  std::string(kOperationsText) + "}");
    // A default request selects check_touched and writes each member, with empty lists as []
    // instead of leaving them out.
    CommitRequest empty;
    EXPECT_EQ(json::to_compact(empty),
              R"({"base_revision":"0","mode":"check_touched","operation_id":"",)"
              R"("actor":{"actor":"","session":"","task":"","summary":""},"read_dependencies":[],"operations":[]})");
    // A condition without a binding still writes `expected`, as null. The indented form puts a
    // space after the colon and the dumped form does not, hence the two search texts.
    EXPECT_NE(json::to_indented(Condition{"p", std::nullopt}).find("\"expected\": null"), std::string::npos);
    EXPECT_NE(json::dump(json::to_value(Condition{"p", std::nullopt})).find("\"expected\":null"), std::string::npos);
}

TEST(CommitRequest, RoundTripsAndCopiesDeeply) {
    const CommitRequest request = sample_request();
    expect_round_trips(request);
    for (const auto& operation : every_kind()) expect_round_trips(operation);
    // The path comes back exactly as given, with its ".." neither resolved nor refused by the JSON
    // layer.
    expect_round_trips(Condition{"a/../b", std::nullopt});
    // A binding made of empty strings is still a binding and must not turn into an absent one.
    expect_round_trips(Condition{"", Binding{"", ""}});

    const std::string compact = json::to_compact(request);
    EXPECT_EQ(json::to_compact(json::from_text<CommitRequest>(compact).value()), compact);

    // Changes the copy inside a variant's byte vector and inside an optional, the two places where
    // shared storage would show up in the original.
    CommitRequest copy = request;
    std::get<op::Write>(copy.operations[0]).bytes.push_back(1);
    copy.read_dependencies[0].expected->node_id = "other";
    EXPECT_EQ(std::get<op::Write>(request.operations[0]).bytes.size(), 3u);
    EXPECT_EQ(request.read_dependencies[0].expected->node_id, "n\"1");
}

TEST(CommitRequest, ReadingRules) {
    const std::string actor = R"("actor":{"actor":"a"})";
    // Only for text that must be accepted, since the result is unwrapped without a check.
    const auto read = [](const std::string& text) { return json::from_text<CommitRequest>(text).value(); };

    // `read_dependencies` is the one member of the request that may be left out; it then reads as
    // an empty list and is written back as []. The mode uses the object spelling with a null
    // value, and the number carries a plus sign.
    const auto without_dependencies =
        read(R"({"comment":{"x":[1]},"operations":[],"base_revision":"+5",)" + actor +
             R"(,"operation_id":"","mode":{"exact_head":null}})");
    EXPECT_EQ(without_dependencies.base_revision, 5u);
    EXPECT_EQ(without_dependencies.mode, CommitMode::ExactHead);
    EXPECT_TRUE(without_dependencies.read_dependencies.empty());
    EXPECT_NE(json::to_compact(without_dependencies).find(R"("read_dependencies":[])"), std::string::npos);
    EXPECT_EQ(read(R"({"base_revision":"005","mode":"check_touched","operation_id":"o",)" + actor +
                   R"(,"operations":[]})")
                  .base_revision,
              5u);
    // All members by position, with the nested actor as an array too, which gives only its first
    // element.
    EXPECT_EQ(read(R"(["9","check_touched","o",["a"],[],[]])").base_revision, 9u);
    // Whitespace after the request is allowed, such as the newline that ends a stored line.
    EXPECT_EQ(read(json::to_compact(sample_request()) + "\n"), sample_request());

    // Parentheses select the constructor taking a count and a value, so this makes 101 equal
    // operations. All of them must come back.
    std::vector<Operation> many(101, op::Delete{"x", false});
    EXPECT_EQ(read(R"({"base_revision":"1","mode":"check_touched","operation_id":"",)" + actor +
                   R"(,"operations":)" + json::to_compact(many) + "}")
                  .operations.size(),
              101u);
}

// Swaps one member of the valid sample for the given JSON text, leaving the rest in order, so that
// the refusal comes from this member alone. A string value needs its own quotes inside the
// argument.
std::string request_with(std::string_view member, std::string_view value) {
    auto object = nlohmann::ordered_json::parse(json::to_compact(sample_request()));
    object[std::string(member)] = nlohmann::ordered_json::parse(value);
    return object.dump();
}

TEST(CommitRequest, Refusals) {
    // Leaving out `read_dependencies` is fine, but setting it to null is not. The same default
    // explains the array lengths: with four elements the missing fifth is filled in, so the
    // failure falls on the sixth and the message says length 5. With three elements the actor is
    // missing, which has no default, and the message says 3.
    expect_refusals<CommitRequest>({
        {request_with("read_dependencies", "null"), "invalid type: null, expected a sequence"},
        {request_with("base_revision", "5"), "invalid type: integer `5`, expected a string"},
        {request_with("base_revision", "\"-1\""), "invalid digit found in string"},
        {request_with("base_revision", "\"18446744073709551616\""), "number too large to fit in target type"},
        {request_with("base_revision", "\"\""), "cannot parse integer from empty string"},
        {request_with("operation_id", "1"), "invalid type: integer `1`, expected a string"},
        {request_with("operations", "{}"), "invalid type: map, expected a sequence"},
        {request_with("mode", "\"Exact_Head\""), "unknown variant `Exact_Head`, expected `check_touched` or `exact_head`"},
        {request_with("mode", R"({"exact_head":1})"), "invalid type: integer `1`, expected unit"},
        {R"({"base_revision":"1","operation_id":"o","actor":["a"]})", "missing field `mode`"},
        {"{}", "missing field `base_revision`"},
        {R"(["1","check_touched","o"])", "invalid length 3, expected struct CommitRequest with 6 elements"},
        {R"(["1","check_touched","o",["a"]])", "invalid length 5, expected struct CommitRequest with 6 elements"},
        {R"(["1","check_touched","o",["a"],[]])", "invalid length 5, expected struct CommitRequest with 6 elements"},
        {"[]", "invalid length 0, expected struct CommitRequest with 6 elements"},
        {"null", "invalid type: null, expected struct CommitRequest"},
    });

    // The mode's other shapes: a syntax error in text, a type error otherwise.
    EXPECT_EQ(text_error<CommitRequest>(request_with("mode", "null")), "expected value");
    // The generic value is already parsed, so the reader can name the type it found instead of
    // reporting a syntax error.
    EXPECT_EQ(value_error<CommitRequest>(request_with("mode", "null")), "invalid type: null, expected string or map");
    EXPECT_EQ(value_error<CommitRequest>(request_with("mode", "{}")), "invalid value: map, expected map with a single key");

    // The repetition is reported at once, although other required members are missing as well.
    // Buffered content keeps both copies of the member and so refuses them in the same way.
    const std::string twice = R"({"base_revision":"1","mode":"exact_head","mode":"exact_head"})";
    EXPECT_EQ(text_error<CommitRequest>(twice), "duplicate field `mode`");
    EXPECT_EQ(buffered_error<CommitRequest>(twice), "duplicate field `mode`");

    const std::string stored = json::to_compact(sample_request());
    // One text holds exactly one request: a second one on the next line is refused, not ignored.
    EXPECT_EQ(text_error<CommitRequest>(stored + "\n" + stored), "trailing characters");
    // Blank input counts as a value cut short, not as an empty request.
    EXPECT_EQ(text_error<CommitRequest>(" \n"), "EOF while parsing a value");
    EXPECT_EQ(text_error<CommitRequest>(R"(["1","check_touched","o",["a"],[],[],1])"), "trailing characters");
}

TEST(Operation, DefaultsAreWrittenBack) {
    // Each row pairs an input with the text written after reading it. Omitted modes and flags come
    // back with their defaults: 420 for both kinds of write, 493 for a directory and false for
    // `recursive`. Members that do not belong to the kind are skipped without a type check, so
    // `recursive` set to 1 does no harm in a write. 4294967295 is the largest mode that fits in 32
    // bits. In the array form the tag comes first, and defaults fill missing elements at the end.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"op":"delete","path":"a"})", R"({"op":"delete","path":"a","recursive":false})"},
        {R"({"op":"create_dir","path":"d"})", R"({"op":"create_dir","path":"d","mode":493})"},
        {R"({"op":"write","path":"f","bytes":""})", R"({"op":"write","path":"f","bytes":"","mode":420})"},
        {R"({"op":"write_upload","path":"f","upload_id":"u"})",
         R"({"op":"write_upload","path":"f","upload_id":"u","mode":420})"},
        {R"({"path":"f","bytes":"AQ==","mode":4294967295,"op":"write"})",
         R"({"op":"write","path":"f","bytes":"AQ==","mode":4294967295})"},
        {R"({"op":"move","from":"a","to":"b","path":"x","recursive":true})", R"({"op":"move","from":"a","to":"b"})"},
        {R"({"op":"write","path":"f","bytes":"","recursive":1})", R"({"op":"write","path":"f","bytes":"","mode":420})"},
        {R"(["delete","a"])", R"({"op":"delete","path":"a","recursive":false})"},
        {R"(["create_dir","d",511])", R"({"op":"create_dir","path":"d","mode":511})"},
    };
    for (const auto& [input, written] : cases) {
        const auto operation = json::from_text<Operation>(input);
        // Fatal, because the next line dereferences the result; the message names the input at
        // fault.
        ASSERT_TRUE(operation.has_value()) << input << ": " << operation.error().message();
        EXPECT_EQ(json::to_compact(*operation), written);
    }
    EXPECT_EQ(json::to_compact(std::vector<Operation>{}), "[]");
    EXPECT_EQ(json::to_compact(every_kind()), kOperationsText);
}

TEST(Operation, Paths) {
    // A move reports its source and then its destination, and repeats the path when both are
    // equal. The temporary operation lives until the comparison is done, which the returned views
    // depend on.
    EXPECT_EQ(Operation(op::Move{"a", "b"}).paths(), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(Operation(op::Move{"a", "a"}).paths(), (std::vector<std::string_view>{"a", "a"}));
    // The paths of the first five sample operations. The symlink contributes its own location "l"
    // and not its target "../t".
    const std::string_view expected[] = {"a.txt", "b.bin", "d", "l", "d"};
    // Kept in a named variable because the views returned by paths() point into these operations.
    const auto operations = every_kind();
    // Stops before index 5, the move, which has two paths and is covered above.
    for (std::size_t i = 0; i < 5; ++i) {
        const auto paths = operations[i].paths();
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0], expected[i]);
    }
    const Operation write = op::Write{"borrowed", {}, 420};
    // Compares addresses, not contents: paths() must return views into the operation's own string.
    // A caller therefore may not use them after the operation is gone or its path has been
    // changed.
    EXPECT_EQ(write.paths()[0].data(), std::get<op::Write>(write).path.data());
}

TEST(Operation, Refusals) {
    const std::string kinds = "expected one of `write`, `write_upload`, `create_dir`, `symlink`, `delete`, `move`";
    // The tag is judged first, so "Write" is refused before the wrongly typed path is looked at.
    // Missing members are then named in the order of the kind's fields, `path` ahead of `bytes`.
    // Array lengths leave out the tag, and the expected count includes fields that have defaults:
    // a write wants 3 although its mode may be omitted. For modes, 4294967296 and -1 are integers
    // out of range, while 420.0 is the wrong type even though it is whole.
    expect_refusals<Operation>({
        {"\"x\"", "invalid type: string \"x\", expected internally tagged enum Operation"},
        {R"({"path":"a"})", "missing field `op`"},
        {"[]", "missing field `op`"},
        {R"({"op":"Write","path":1})", "unknown variant `Write`, " + kinds},
        {R"({"op":"write","bytes":"","mode":1})", "missing field `path`"},
        {R"({"op":"write","mode":1})", "missing field `path`"},
        {R"({"op":"write","path":"a"})", "missing field `bytes`"},
        {R"({"op":"write_upload","path":"a"})", "missing field `upload_id`"},
        {R"({"op":"symlink","path":"a"})", "missing field `target`"},
        {R"({"op":"move"})", "missing field `from`"},
        {R"({"op":"move","from":"a"})", "missing field `to`"},
        {R"({"op":"delete","path":null})", "invalid type: null, expected a string"},
        {R"({"op":"write","path":"a","bytes":5})", "invalid type: integer `5`, expected a string"},
        {R"({"op":"write","path":"a","bytes":"AA"})", "Invalid padding"},
        {R"({"op":"write","path":"a","bytes":"-_8="})", "Invalid symbol 45, offset 0."},
        {R"({"op":"write","path":"a","bytes":"","mode":null})", "invalid type: null, expected u32"},
        {R"({"op":"write","path":"a","bytes":"","mode":"420"})", "invalid type: string \"420\", expected u32"},
        {R"({"op":"create_dir","path":"a","mode":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"op":"create_dir","path":"a","mode":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"op":"create_dir","path":"a","mode":420.0})", "invalid type: floating point `420.0`, expected u32"},
        {R"({"op":"delete","path":"a","recursive":null})", "invalid type: null, expected a boolean"},
        {R"(["write"])", "invalid length 0, expected struct variant Operation::Write with 3 elements"},
        {R"(["write","a"])", "invalid length 1, expected struct variant Operation::Write with 3 elements"},
        {R"(["write_upload","a"])", "invalid length 1, expected struct variant Operation::WriteUpload with 3 elements"},
        {R"(["create_dir"])", "invalid length 0, expected struct variant Operation::CreateDir with 2 elements"},
        {R"(["symlink","a"])", "invalid length 1, expected struct variant Operation::Symlink with 2 elements"},
        {R"(["delete"])", "invalid length 0, expected struct variant Operation::Delete with 2 elements"},
        {R"(["move","a"])", "invalid length 1, expected struct variant Operation::Move with 2 elements"},
        {R"(["delete","a",true,1])", "invalid length 3, expected 2 elements in sequence"},
        {R"(["move","a","b","c"])", "invalid length 3, expected 2 elements in sequence"},
    });
    // One bad element refuses the whole list, with that element's own message.
    expect_refusals<std::vector<Operation>>({
        {R"({"op":"delete","path":"a"})", "invalid type: map, expected a sequence"},
        {R"([{"op":"delete","path":"a"},{"op":"delete"}])", "missing field `path`"},
    });
    // A repeated member is refused where text keeps it; a bad first tag is judged before its repetition.
    const std::pair<std::string, std::string> repeated[] = {
        {R"({"op":"delete","path":"a","op":"delete"})", "duplicate field `op`"},
        {R"({"op":"Write","op":"write"})", "unknown variant `Write`, " + kinds},
        {R"({"op":"delete","path":"a","path":"a"})", "duplicate field `path`"},
    };
    for (const auto& [text, message] : repeated) {
        // Text and buffered content must agree here, since both still hold the second copy when
        // the operation is read.
        EXPECT_EQ(text_error<Operation>(text), message) << text;
        EXPECT_EQ(buffered_error<Operation>(text), message) << text;
    }
}

TEST(Operation, PositionalTagOnlyInHeldBackContent) {
    // Counting the kinds from zero in the order listed by the refusal message, 4 is `delete` and 5
    // is `move`. Reordering the kinds would change what such a number selects.
    const std::string delete_by_index = R"({"op":4,"path":"a"})";
    EXPECT_EQ(text_error<Operation>(delete_by_index), "invalid type: integer `4`, expected variant identifier");
    EXPECT_EQ(value_error<Operation>(delete_by_index), "invalid type: integer `4`, expected variant identifier");
    // The number stands in for the name alone; the missing `recursive` is still filled in with
    // false.
    EXPECT_EQ(record_checks::from_buffered<Operation>(delete_by_index).value(), Operation(op::Delete{"a", false}));
    // The numbered tag also works for an operation nested in a buffered request, so the nested
    // reader sees the same kind of content as the outer one.
    EXPECT_EQ(record_checks::from_buffered<CommitRequest>(
                  R"({"base_revision":"1","mode":"check_touched","operation_id":"o","actor":["a"],)"
                  R"("operations":[{"op":5,"from":"a","to":"b"}]})")
                  .value()
                  .operations,
              (std::vector<Operation>{op::Move{"a", "b"}}));
    // Six kinds make 5 the highest index, so 6 is a number out of range.
    EXPECT_EQ(buffered_error<Operation>(R"({"op":6,"path":"a"})"),
              "invalid value: integer `6`, expected variant index 0 <= i < 6");
    // A negative number is not taken as an index at all: the message complains about its type and
    // not its range.
    EXPECT_EQ(buffered_error<Operation>(R"({"op":-1,"path":"a"})"),
              "invalid type: integer `-1`, expected variant identifier");
    EXPECT_EQ(buffered_error<Operation>(R"({"op":null,"path":"a"})"), "invalid type: null, expected variant identifier");
}

TEST(Condition, ReadingRules) {
    // An absent `expected` and an explicit null both read as no binding. In array form the null
    // has to be written out, and a nested binding lists `node_id` before `version`. Named members
    // may come in either order.
    const std::pair<std::string, Condition> accepted[] = {
        {R"({"path":"p"})", {"p", std::nullopt}},
        {R"({"path":"p","expected":null})", {"p", std::nullopt}},
        {R"({"note":[1,{"a":null}],"path":"p"})", {"p", std::nullopt}},
        {R"(["p",null])", {"p", std::nullopt}},
        {R"({"expected":{"version":"v","node_id":"n"},"path":""})", {"", Binding{"n", "v"}}},
        {R"(["p",["n","v"]])", {"p", Binding{"n", "v"}}},
    };
    for (const auto& [text, condition] : accepted) {
        record_checks::expect_reads_as(json::from_text<Condition>(text), condition, text);
        // Whichever spelling was read, writing includes `expected`, so the difference between
        // absent and null does not survive a round trip.
        EXPECT_NE(json::to_compact(condition).find("\"expected\":"), std::string::npos);
    }
    EXPECT_EQ(json::to_compact(Condition{"p", std::nullopt}), R"({"path":"p","expected":null})");
    EXPECT_EQ(json::to_compact(std::vector<Condition>{}), "[]");
}

TEST(Condition, Refusals) {
    // An array with only the path is refused, although an object with only the path is accepted:
    // the default for `expected` applies to named members and not to positions. A binding that is
    // present must be complete, so one without `version` fails.
    expect_refusals<Condition>({
        {"\"p\"", "invalid type: string \"p\", expected struct Condition"},
        {R"({"path":1})", "invalid type: integer `1`, expected a string"},
        {R"({"expected":null})", "missing field `path`"},
        {R"({"path":"p","expected":{"node_id":"n"}})", "missing field `version`"},
        {R"({"path":"p","expected":"n"})", "invalid type: string \"n\", expected struct Binding"},
        {"[]", "invalid length 0, expected struct Condition with 2 elements"},
        {R"(["p"])", "invalid length 1, expected struct Condition with 2 elements"},
    });
    expect_refusals<std::vector<Condition>>({{"{}", "invalid type: map, expected a sequence"}});
    // The second `expected` is refused even though both are null and would mean the same as none.
    const std::pair<std::string, std::string> repeated[] = {
        {R"({"path":"p","path":"p"})", "duplicate field `path`"},
        {R"({"path":"p","expected":null,"expected":null})", "duplicate field `expected`"},
    };
    for (const auto& [text, message] : repeated) {
        EXPECT_EQ(text_error<Condition>(text), message);
        EXPECT_EQ(buffered_error<Condition>(text), message);
    }
    // One element too many is worded by source.
    const std::string three = R"(["p",null,1])";
    // Text reading stops after the second element and finds leftover characters, while the other
    // two sources know the full length and report 3.
    EXPECT_EQ(text_error<Condition>(three), "trailing characters");
    EXPECT_EQ(value_error<Condition>(three), "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(buffered_error<Condition>(three), "invalid length 3, expected 2 elements in sequence");
}

}  // namespace
