// Command execution against a real workspace (the maintenance requests
// among them), and the commands whose store side is not built yet.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <variant>

#include <unistd.h>
#include <nlohmann/json.hpp>

#include "daemon/ipc/execute.hpp"
#include "daemon/ipc/maintenance.hpp"
#include "protocol/json/codec.hpp"

namespace daemon_test {
namespace {

namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;
using quenlatch_daemon::SharedWorkspace;
using quenlatch_daemon::ipc::execute;
using quenlatch_protocol::Command;
using quenlatch_protocol::ErrorKind;

// Each test runs against its own fresh workspace on disk and hands commands straight to execute,
// so a failure points at command execution or the store and not at a connection. The constructor
// clears the directory, SetUp creates the workspace in it, and the destructor deletes the
// directory again.
class ExecuteTest : public ::testing::Test {
protected:
    // The process id keeps test processes that run side by side apart. Tests within one process
    // share the path, one after another, so it is emptied first in case an earlier run with the
    // same id left something behind.
    ExecuteTest() : directory_(std::filesystem::path("/tmp") / ("qle-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(directory_);
    }
    // Creation happens here and not in the constructor because ASSERT_TRUE returns from the
    // enclosing function, which a constructor does not allow. A fatal failure here also keeps the
    // test body from running, so the bodies may dereference shared_ without checking it.
    void SetUp() override {
        auto created = quenlatch_store::sqlite::Workspace::create(directory_, "file", std::nullopt);
        ASSERT_TRUE(created) << created.error().to_string();
        shared_.emplace(std::move(*created));
    }
    // This body runs before the members are destroyed, so the files are unlinked while shared_
    // still exists; POSIX lets open files be removed.
    ~ExecuteTest() override { std::filesystem::remove_all(directory_); }

    // Counts the rows with SQL on the workspace's own connection, past execute, so a test can see
    // what a refused command left behind. The step has to produce a row before the column can be
    // read, and count(*) gives one even for an empty table.
    std::int64_t uploads() {
        auto statement = shared_->workspace.connection().prepare("SELECT count(*) FROM uploads");
        EXPECT_TRUE(statement && *statement->step());
        return *statement->integer(0);
    }

    std::filesystem::path directory_;
    // Empty until SetUp has created the workspace.
    std::optional<SharedWorkspace> shared_;
};

TEST_F(ExecuteTest, AnswersStatusLogAndGrants) {
    const auto status = execute(*shared_, cmd::Status{});
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_EQ(std::get<reply::Status>(*status).value.workspace_id, shared_->id);

    const auto log = execute(*shared_, cmd::Log{0});
    ASSERT_TRUE(log) << log.error().to_string();
    // A workspace without commits already has one revision, number 0; the doctor test sees the
    // same state as head=0 revisions=1.
    EXPECT_EQ(std::get<reply::Revisions>(*log).value.size(), 1u);

    const auto reviewer = quenlatch_protocol::Grant::agent("reviewer");
    const auto stored = execute(*shared_, cmd::GrantSet{reviewer});
    ASSERT_TRUE(stored) << stored.error().to_string();
    EXPECT_EQ(std::get<reply::Grant>(*stored).value, reviewer);
    const auto grants = execute(*shared_, cmd::GrantList{});
    ASSERT_TRUE(grants);
    // Only the reviewer grant was added above, so the other two came with the new workspace.
    EXPECT_EQ(std::get<reply::Grants>(*grants).value.size(), 3u);
    // Revoking a name that has no grant is a normal answer of false, not an error. The comparison
    // is with a whole Response, so an error would fail it too.
    EXPECT_EQ(execute(*shared_, cmd::GrantRevoke{"nobody"}), quenlatch_protocol::Response(reply::Bool{false}));
    EXPECT_EQ(execute(*shared_, cmd::GrantRevoke{"reviewer"}), quenlatch_protocol::Response(reply::Bool{true}));
}

TEST_F(ExecuteTest, CapabilitiesAreFixedAndListedByName) {
    const auto answer = execute(*shared_, cmd::Capabilities{});
    ASSERT_TRUE(answer);
    // The exact text is compared, so a capability added, renamed or switched fails here until the
    // expected string is changed with it.
    EXPECT_EQ(quenlatch_protocol::json::dump(quenlatch_protocol::response_value(*answer)),
              R"({"data":{"conflicts":true,"fsevents_auto_sync":true,"hosted":true,"hybrid_search":true,)"
              R"("local_authority":true,"mcp":true,"mount":true,"native_checkout":true,"physical_gc":true,)"
              R"("portable_restore":true,"profile_a":true,"resumable_uploads":true,"security_review":false,)"
              R"("synchronized_directory":true},"type":"capabilities"})");
}

// The tree and upload requests, one after another on one workspace: each
// row's request, the reply variant it must give, or the error text.
TEST_F(ExecuteTest, TreeAndUploadRequestsGoThroughTheStore) {
    using quenlatch_protocol::Bytes;
    using quenlatch_protocol::CommitRequest;
    const auto owner = quenlatch_protocol::Grant::local_owner();
    // Builds a commit of a single operation. The base must be the head at the moment the row runs,
    // and each commit needs an operation id of its own.
    const auto commit_of = [&](std::uint64_t base, std::string id, quenlatch_protocol::Operation operation) {
        CommitRequest request;
        request.base_revision = base;
        request.operation_id = std::move(id);
        request.actor = {"tester", "s", "t", "write"};
        request.operations = {std::move(operation)};
        return Command(cmd::Commit{std::move(request), owner});
    };
    const Bytes hello = {'h', 'i', '\n'};
    std::string upload_id;

    struct Row {
        // A function rather than a finished command, because upload_id is still empty when the
        // table is built; the captures by reference read it when the row runs.
        std::function<Command()> request;
        // A position in the Response variant, so reordering its alternatives changes these
        // numbers. Rows that must fail hold 0, which is not checked.
        std::size_t reply_index;  // index of the expected Response alternative
        // Compared as a prefix, so a row may give just the start of the message. Empty means the
        // request must succeed.
        std::string error;        // display text when the request must fail
    };
    // The order of the rows matters, as each builds on the state left by those before. The first
    // two commits take the head from 0 to 2, and the upload rows do not move it, so the last
    // commit still names base 2. The modes are decimal: 493 is 0755 and 420 is 0644. The refused
    // length 4294967297 is one byte over 4 GiB, and the accepted "+3" matches the three bytes of
    // hello.
    const std::vector<Row> rows = {
        {[&] { return commit_of(0, "op-1", quenlatch_protocol::op::CreateDir{"notes", 493}); }, 4, ""},
        {[&] { return commit_of(1, "op-2", quenlatch_protocol::op::Write{"notes/a.txt", hello, 420}); }, 4, ""},
        {[&] { return Command(cmd::List{".", std::nullopt}); }, 2, ""},
        {[&] { return Command(cmd::Read{"notes/a.txt", std::nullopt}); }, 3, ""},
        {[&] { return Command(cmd::Read{"notes", std::nullopt}); }, 0,
         "invalid request: cannot read a directory as bytes"},
        {[&] { return Command(cmd::List{"../x", std::nullopt}); }, 0, "invalid request: "},
        {[&] { return Command(cmd::BeginUpload{"x5", std::nullopt}); }, 0, "invalid request: invalid upload length"},
        {[&] { return Command(cmd::BeginUpload{"4294967297", std::nullopt}); }, 0,
         "invalid request: upload exceeds the 4 GiB local limit"},
        {[&] { return Command(cmd::BeginUpload{"+3", std::nullopt}); }, 5, ""},
        {[&] { return Command(cmd::UploadPart{upload_id, 0, hello}); }, 5, ""},
        {[&] { return Command(cmd::UploadStatus{upload_id}); }, 5, ""},
        {[&] { return Command(cmd::SealUpload{upload_id}); }, 5, ""},
        {[&] { return Command(cmd::UploadPart{upload_id, 1, hello}); }, 0, "conflict: upload is already sealed"},
        {[&] { return commit_of(2, "op-3", quenlatch_protocol::op::WriteUpload{"big.bin", upload_id, 420}); }, 4, ""},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto answer = execute(*shared_, rows[index].request());
        if (!rows[index].error.empty()) {
            ASSERT_FALSE(answer) << "row " << index;
            EXPECT_TRUE(answer.error().to_string().starts_with(rows[index].error))
                << "row " << index << ": " << answer.error().to_string();
            // A refused row has no reply to look into, so the checks below are skipped and
            // upload_id keeps its value.
            continue;
        }
        ASSERT_TRUE(answer) << "row " << index << ": " << answer.error().to_string();
        EXPECT_EQ(answer->index(), rows[index].reply_index) << "row " << index;
        // The reply to BeginUpload supplies the id that the later rows put in their requests, so
        // it is stored before the next row's request is built.
        if (const auto* upload = std::get_if<reply::Upload>(&*answer)) upload_id = upload->value.upload_id;
    }

    // The content arrived as an upload part and not in the commit, so this shows that the sealed
    // upload became the file's bytes.
    const auto read = execute(*shared_, cmd::Read{"big.bin", std::nullopt});
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(std::get<reply::Content>(*read).bytes, hello);
    const auto listed = execute(*shared_, cmd::List{".", std::nullopt});
    ASSERT_TRUE(listed);
    std::vector<std::string> paths;
    for (const auto& entry : std::get<reply::Entries>(*listed).value) paths.push_back(entry.path);
    // Listing "." goes down into directories, and the entries come in path order, not in the order
    // they were committed.
    EXPECT_EQ(paths, (std::vector<std::string>{"big.bin", "notes", "notes/a.txt"}));

    const auto recalled = execute(*shared_, cmd::HybridRecall{"hi", std::nullopt, std::nullopt, std::nullopt,
                                                              std::nullopt});
    ASSERT_TRUE(recalled) << recalled.error().to_string();
    const auto& matches = std::get<reply::RecallMatches>(*recalled).value;
    ASSERT_FALSE(matches.empty());
    // Both files hold the same bytes, yet notes/a.txt has to come first; later matches are left
    // open.
    EXPECT_EQ(matches.front().path, "notes/a.txt");
}

TEST_F(ExecuteTest, UndoAndCheckoutGoThroughTheStore) {
    quenlatch_protocol::CommitRequest request;
    request.operation_id = "op-1";
    request.actor = {"tester", "s", "t", "write"};
    request.operations = {quenlatch_protocol::op::Write{"a.txt", {'a'}, 420}};
    const auto owner = quenlatch_protocol::Grant::local_owner();
    ASSERT_TRUE(execute(*shared_, cmd::Commit{request, owner}));

    // This lies beside the fixture's directory, not inside it, so the destructor does not remove
    // it and the test does so itself below.
    const std::string destination = directory_.string() + "-checkout";
    const auto checked_out = execute(*shared_, cmd::Checkout{destination, std::nullopt, "default-agent"});
    ASSERT_TRUE(checked_out) << checked_out.error().to_string();
    EXPECT_EQ(std::get<reply::Text>(*checked_out).value, "checked out revision 1 to " + destination);
    EXPECT_TRUE(std::filesystem::exists(destination + "/a.txt"));
    std::filesystem::remove_all(destination);

    // An undo is a commit of its own: it takes the head from 1 to 2 and leaves revision 1 in the
    // history. That is why the repeated request below is refused with head revision 2 in its
    // message.
    const auto undone = execute(*shared_, cmd::Undo{1, {"tester", "s", "", ""}, owner});
    ASSERT_TRUE(undone) << undone.error().to_string();
    EXPECT_EQ(std::get<reply::Receipt>(*undone).value.operation_id.substr(0, 7), "undo-r1");
    EXPECT_EQ(execute(*shared_, cmd::Undo{1, {"tester", "s", "", ""}, owner}).error().to_string(),
              "invalid request: revision 1 is already reverted at head revision 2");
}

// execute_printing's answer and the pieces it sent, in order.
struct PrintedListing {
    PrintedListing(quenlatch_daemon::SharedWorkspace& shared, cmd::List list)
        : answer(quenlatch_daemon::ipc::execute_printing(shared, std::move(list), [this](std::string piece) {
              text += piece;
              ++pieces;
          })) {}
    // The callback writes to text and pieces while answer is being initialized. Members are
    // initialized in the order of their declaration, so these two must stay above answer.
    std::string text;
    int pieces = 0;
    // Has three outcomes: an error when the listing is refused, an empty optional when the answer
    // went out as pieces, and a Response when the caller still has records to send.
    quenlatch_protocol::Result<std::optional<quenlatch_protocol::Response>> answer;
};

// A `list` asking for the printed layout is answered in it, byte for byte
// the records' own printing of the same listing (awkward names, a link
// target with control bytes, a directory, an older revision); a refused one
// is refused as without the layout, and one that does not ask gets records.
TEST_F(ExecuteTest, ListingsAskedPrintedReadAsTheirRecordsPrint) {
    using quenlatch_daemon::ipc::execute_printing;
    namespace op = quenlatch_protocol::op;
    quenlatch_protocol::CommitRequest request;
    request.operation_id = "op-1";
    request.actor = {"tester", "s", "t", "write"};
    request.operations = {op::CreateDir{"d\"ü 日本"}, op::Write{"d\"ü 日本/it's 😀.txt", {'a'}, 420},
                          op::Symlink{"link", "line\nbreak \"q\" \\ \x01\x1f\x7f é"}, op::Write{"z.txt", {}, 420}};
    const auto owner = quenlatch_protocol::Grant::local_owner();
    const auto first = execute(*shared_, cmd::Commit{request, owner});
    ASSERT_TRUE(first) << first.error().to_string();
    // The second commit builds on the first, so it names revision 1 as its base and takes a new
    // operation id.
    request.base_revision = 1;
    request.operation_id = "op-2";
    request.operations = {op::Delete{"z.txt"}};
    const auto second = execute(*shared_, cmd::Commit{request, owner});
    ASSERT_TRUE(second) << second.error().to_string();

    // Revision 1 still holds z.txt, which the head no longer has, so the first and third listings
    // differ. No entry is called "none", and listing it still succeeds.
    const std::vector<cmd::List> listings = {
        {".", std::nullopt}, {"d\"ü 日本", std::nullopt}, {".", 1}, {"none", std::nullopt}};
    for (const auto& records : listings) {
        const auto answer = execute(*shared_, records);
        ASSERT_TRUE(answer) << answer.error().to_string();
        std::string whole;
        quenlatch_protocol::write_response_pretty(whole, *answer);
        // The layout is requested on a copy, so the expected text above comes from the same
        // request without it.
        auto asked = records;
        asked.printed = true;
        const PrintedListing printed(*shared_, asked);
        ASSERT_TRUE(printed.answer) << printed.answer.error().to_string();
        // The result holds a success whose optional is empty: the listing has already gone out
        // through the callback.
        EXPECT_FALSE(*printed.answer) << records.path;
        EXPECT_EQ(printed.text, whole) << records.path;
    }
    const PrintedListing records(*shared_, cmd::List{".", std::nullopt});
    ASSERT_TRUE(records.answer && *records.answer);
    EXPECT_EQ(**records.answer, *execute(*shared_, cmd::List{".", std::nullopt}));
    EXPECT_EQ(records.pieces, 0);
    // One path leaves the root, and revision 9 is beyond the head, which is 2.
    for (const auto& refused : {cmd::List{"../x", std::nullopt, true}, cmd::List{".", 9, true}}) {
        const PrintedListing printed(*shared_, refused);
        ASSERT_FALSE(printed.answer);
        EXPECT_EQ(printed.answer.error(), execute(*shared_, refused).error());
        // Both requests are refused before a first piece is sent, so the error is the whole
        // answer.
        EXPECT_EQ(printed.pieces, 0);
    }
}

// Hundreds of rows are laid out on a thread of their own while the next ones
// are read, and go in more than one piece: the printed listing still reads as
// its records print.
TEST_F(ExecuteTest, ALargeListingAskedPrintedReadsAsItsRecordsPrint) {
    const auto owner = quenlatch_protocol::Grant::local_owner();
    // The counter doubles as the base revision: commit 0 builds on head 0, commit 6 on head 6.
    for (std::uint64_t commit = 0; commit < 7; ++commit) {
        quenlatch_protocol::CommitRequest request;
        request.base_revision = commit;
        request.operation_id = "op-" + std::to_string(commit);
        request.actor = {"tester", "s", "t", "write"};
        // The names are unique and lie at the top level, so 7 times 100 writes give 700 entries
        // and no directories. They run d0-0, d1-1, d2-2, d0-3, which makes path order differ from
        // commit order. File 90 of commit 6 is d0-690, the row damaged below.
        for (int file = 0; file < 100; ++file)
            request.operations.push_back(quenlatch_protocol::op::Write{
                "d" + std::to_string(file % 3) + "-" + std::to_string(commit * 100 + file), {'x'}, 420});
        const auto committed = execute(*shared_, cmd::Commit{request, owner});
        ASSERT_TRUE(committed) << committed.error().to_string();
    }
    const auto records = execute(*shared_, cmd::List{".", std::nullopt});
    ASSERT_TRUE(records) << records.error().to_string();
    ASSERT_EQ(std::get<reply::Entries>(*records).value.size(), 700u);
    std::string whole;
    quenlatch_protocol::write_response_pretty(whole, *records);
    const PrintedListing printed(*shared_, cmd::List{".", std::nullopt, true});
    ASSERT_TRUE(printed.answer) << printed.answer.error().to_string();
    EXPECT_EQ(printed.text, whole);
    EXPECT_GT(printed.pieces, 1);

    // A row that cannot be read, late in the table, fails the listing once
    // its laying out has stopped.
    ASSERT_TRUE(shared_->workspace.connection().execute("UPDATE entries SET node_id = x'00' WHERE path = 'd0-690'"));
    const PrintedListing refused(*shared_, cmd::List{".", std::nullopt, true});
    ASSERT_FALSE(refused.answer);
    // Both ways of listing must report the same error. The number of pieces is not checked here,
    // unlike for the requests refused up front.
    EXPECT_EQ(refused.answer.error(), execute(*shared_, cmd::List{".", std::nullopt}).error());
    EXPECT_TRUE(refused.answer.error().message().starts_with("Invalid column type Blob at index: 1"))
        << refused.answer.error().message();
}

TEST(UploadLength, AcceptsUnsignedDecimalText) {
    using quenlatch_daemon::ipc::parse_upload_length;
    EXPECT_EQ(parse_upload_length("+5"), 5u);
    // This is 2^64 - 1, the largest value 64 bits hold. One more is in the refused list below and
    // must fail instead of wrapping to 0. The 4 GiB limit is not applied here, since BeginUpload
    // refuses 4294967297 with a different message.
    EXPECT_EQ(parse_upload_length("18446744073709551615"), 18446744073709551615u);
    for (const char* refused : {"", "+", "-", "-1", "5 ", " 5", "0x5", "18446744073709551616"}) {
        const auto parsed = parse_upload_length(refused);
        ASSERT_FALSE(parsed) << refused;
        EXPECT_EQ(parsed.error().to_string(), "invalid request: invalid upload length");
    }
}

// The requests the connection routes elsewhere never reach the store; one
// that did is a fault of the daemon's own, named as such.
TEST_F(ExecuteTest, RequestsRoutedElsewhereAreRefusedAsInternal) {
    // The commands carry default contents, because the refusal depends on the kind of command
    // alone.
    const std::vector<std::pair<Command, std::string>> routed = {
        {cmd::Mount{}, "mount is answered by the mount lifecycle, not by the store"},
        {cmd::Unmount{}, "unmount is answered by the mount lifecycle, not by the store"},
        {cmd::Shutdown{}, "shutdown is answered by the connection, not by the store"},
    };
    for (const auto& [command, message] : routed) {
        const auto answer = execute(*shared_, command);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind(), ErrorKind::Internal);
        EXPECT_EQ(answer.error().message(), message);
    }
}

TEST_F(ExecuteTest, DoctorAnswersOneLineAndTheReport) {
    const auto report = execute(*shared_, cmd::DoctorReport{});
    ASSERT_TRUE(report) << report.error().to_string();
    // A reference into report, which therefore has to outlive the uses of value below.
    const auto& value = std::get<reply::DoctorReport>(*report).value;
    EXPECT_TRUE(value.ok);

    const auto text = execute(*shared_, cmd::Doctor{});
    ASSERT_TRUE(text) << text.error().to_string();
    // The counts are those of a workspace without commits. The key provider is taken from the
    // report, which ties the two answers together.
    EXPECT_EQ(std::get<reply::Text>(*text).value,
              "ok=true schema=1 provider=" + value.key_provider +
                  " authority=Local head=0 revisions=1 conflicts=0 integrity=ok chain=true blobs=0 missing_blobs=0"
                  " indexed_docs=0 indexed_vecs=0 model=local-hashed-ngram-384-v1");

    // A changed copy reaches states that a healthy new workspace does not show, and doctor_text is
    // called on it directly.
    quenlatch_protocol::DoctorReport other = value;
    other.ok = false;
    other.authority = quenlatch_protocol::Authority::Fenced;
    other.warnings = {"missing_blobs: 2"};
    other.missing_blobs = 2;
    EXPECT_TRUE(quenlatch_daemon::ipc::doctor_text(other).starts_with("ok=false schema=1"));
    EXPECT_NE(quenlatch_daemon::ipc::doctor_text(other).find(" authority=Fenced "), std::string::npos);
    // The one-line text leaves the warnings out; they are found in the report.
    EXPECT_EQ(quenlatch_daemon::ipc::doctor_text(other).find("warning"), std::string::npos);
}

TEST_F(ExecuteTest, GcAnswersItsReportAndTheBucketStepNeedsSettings) {
    // The last flag asks for the bucket step. Without it the report has no cloud part, and missing
    // settings do not matter.
    const auto dry = execute(*shared_, cmd::Gc{{true, false, 0}, false});
    ASSERT_TRUE(dry) << dry.error().to_string();
    EXPECT_TRUE(std::get<reply::Gc>(*dry).value.dry_run);
    EXPECT_EQ(std::get<reply::Gc>(*dry).value.cloud, std::nullopt);

    // An upload sealed long ago that nothing uses: the local collection
    // removes it even when the bucket step is then refused.
    const auto begun = shared_->workspace.begin_upload(1, std::nullopt);
    ASSERT_TRUE(begun);
    // The single byte fills the declared length of 1, so the upload can be sealed.
    const std::uint8_t byte = 'x';
    ASSERT_TRUE(shared_->workspace.upload_part(begun->upload_id, 0, {&byte, 1}));
    ASSERT_TRUE(shared_->workspace.seal_upload(begun->upload_id));
    // The upload was sealed just now, so its date is moved back in the table to make it old enough
    // to collect.
    ASSERT_TRUE(shared_->workspace.connection().execute("UPDATE uploads SET sealed_at = '2000-01-01T00:00:00Z'"));

    const auto refused = execute(*shared_, cmd::Gc{{}, true});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Invalid);
    EXPECT_EQ(refused.error().message(), "encrypted cloud storage is not configured for this workspace");
    // The command failed, yet the upload is gone: the local collection runs before the bucket step
    // and is not rolled back by its refusal.
    EXPECT_EQ(uploads(), 0);

    // With a directory in its place the settings cannot be read as a file, and this too must be
    // reported as Invalid.
    std::filesystem::create_directory(directory_ / "r2.json");  // not a settings file
    EXPECT_EQ(execute(*shared_, cmd::Gc{{}, true}).error().kind(), ErrorKind::Invalid);
    // The directory has to go first, because a file cannot be opened for writing under its name.
    std::filesystem::remove(directory_ / "r2.json");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // execute reads it.
    std::ofstream(directory_ / "r2.json") << "{}";  // settings without their members
    EXPECT_EQ(execute(*shared_, cmd::Gc{{}, true}).error().kind(), ErrorKind::Invalid);
}

}  // namespace
}  // namespace daemon_test
