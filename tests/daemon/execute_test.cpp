// Command execution against a real workspace, and the commands whose store
// side is not built yet.

#include <gtest/gtest.h>

#include <variant>

#include <unistd.h>

#include "daemon/ipc/execute.hpp"
#include "protocol/json/codec.hpp"

namespace daemon_test {
namespace {

namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;
using quenlatch_daemon::SharedWorkspace;
using quenlatch_daemon::ipc::execute;
using quenlatch_protocol::Command;
using quenlatch_protocol::ErrorKind;

class ExecuteTest : public ::testing::Test {
protected:
    ExecuteTest() : directory_(std::filesystem::path("/tmp") / ("qle-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(directory_);
    }
    void SetUp() override {
        auto created = quenlatch_store::sqlite::Workspace::create(directory_, "file", std::nullopt);
        ASSERT_TRUE(created) << created.error().to_string();
        shared_.emplace(std::move(*created));
    }
    ~ExecuteTest() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path directory_;
    std::optional<SharedWorkspace> shared_;
};

TEST_F(ExecuteTest, AnswersStatusLogAndGrants) {
    const auto status = execute(*shared_, cmd::Status{});
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_EQ(std::get<reply::Status>(*status).value.workspace_id, shared_->id);

    const auto log = execute(*shared_, cmd::Log{0});
    ASSERT_TRUE(log) << log.error().to_string();
    EXPECT_EQ(std::get<reply::Revisions>(*log).value.size(), 1u);

    const auto reviewer = quenlatch_protocol::Grant::agent("reviewer");
    const auto stored = execute(*shared_, cmd::GrantSet{reviewer});
    ASSERT_TRUE(stored) << stored.error().to_string();
    EXPECT_EQ(std::get<reply::Grant>(*stored).value, reviewer);
    const auto grants = execute(*shared_, cmd::GrantList{});
    ASSERT_TRUE(grants);
    EXPECT_EQ(std::get<reply::Grants>(*grants).value.size(), 3u);
    EXPECT_EQ(execute(*shared_, cmd::GrantRevoke{"nobody"}), quenlatch_protocol::Response(reply::Bool{false}));
    EXPECT_EQ(execute(*shared_, cmd::GrantRevoke{"reviewer"}), quenlatch_protocol::Response(reply::Bool{true}));
}

TEST_F(ExecuteTest, CapabilitiesAreFixedAndListedByName) {
    const auto answer = execute(*shared_, cmd::Capabilities{});
    ASSERT_TRUE(answer);
    EXPECT_EQ(quenlatch_protocol::json::dump(quenlatch_protocol::response_value(*answer)),
              R"({"data":{"conflicts":true,"fsevents_auto_sync":true,"hosted":true,"hybrid_search":true,)"
              R"("local_authority":true,"mcp":true,"mount":true,"native_checkout":true,"physical_gc":true,)"
              R"("portable_restore":true,"profile_a":true,"resumable_uploads":true,"security_review":false,)"
              R"("synchronized_directory":true},"type":"capabilities"})");
}

TEST(UploadLength, AcceptsUnsignedDecimalText) {
    using quenlatch_daemon::ipc::parse_upload_length;
    EXPECT_EQ(parse_upload_length("+5"), 5u);
    EXPECT_EQ(parse_upload_length("18446744073709551615"), 18446744073709551615u);
    for (const char* refused : {"", "+", "-", "-1", "5 ", " 5", "0x5", "18446744073709551616"}) {
        const auto parsed = parse_upload_length(refused);
        ASSERT_FALSE(parsed) << refused;
        EXPECT_EQ(parsed.error().to_string(), "invalid request: invalid upload length");
    }
}

// Until their store operations exist, these requests say so by name.
TEST_F(ExecuteTest, CommandsWithoutTheirStoreSideAreNotAvailableYet) {
    const std::vector<Command> pending = {
        cmd::List{},
        cmd::Read{},
        cmd::Commit{},
        cmd::BeginUpload{"5", std::nullopt},
        cmd::UploadPart{},
        cmd::SealUpload{},
        cmd::UploadStatus{},
        cmd::Mount{},
        cmd::Unmount{},
        cmd::Sync{},
        cmd::Checkout{},
        cmd::Stage{},
        cmd::PublishStage{},
        cmd::RetryMemory{},
        cmd::Conflicts{},
        cmd::Resolve{},
        cmd::Handoff{},
        cmd::Handoffs{},
        cmd::Export{},
        cmd::Backup{},
        cmd::Doctor{},
        cmd::DoctorReport{},
        cmd::Gc{},
        cmd::HybridRecall{},
        cmd::ConflictInspect{},
        cmd::StageList{},
        cmd::Undo{},
    };
    for (const Command& command : pending) {
        const auto answer = execute(*shared_, command);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind(), ErrorKind::Unavailable);
        EXPECT_TRUE(answer.error().message().ends_with("` is not available yet")) << answer.error().message();
    }
    EXPECT_EQ(execute(*shared_, cmd::List{}).error().message(), "`list` is not available yet");
}

}  // namespace
}  // namespace daemon_test
