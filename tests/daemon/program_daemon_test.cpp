// The client starts the real program ("olto-drive --workspace DIR daemon"),
// not the test driver: the command line's daemon entry is what runs.
#include <gtest/gtest.h>

#include <variant>

#include "daemon/client/client.hpp"
#include "daemon_fixture.hpp"

namespace daemon_test {
namespace {

using namespace quenlatch_protocol;

TEST_F(DaemonTest, TheProgramServesAsDaemonForBothKeyProviders) {
    program_ = OLTO_DRIVE_BINARY;
    for (const std::string provider : {"file", "passphrase"}) {
        SCOPED_TRACE(provider);
        fs::remove_all(workspace());
        create_workspace(provider);
        const bool with_passphrase = provider == "passphrase";
        store_credential(with_passphrase ? kPassphrase : kCredential);
        const auto passphrase = with_passphrase ? std::optional<std::string>(kPassphrase) : std::nullopt;

        auto status = request(cmd::Status{}, passphrase);
        ASSERT_TRUE(status) << status.error().to_string();
        ASSERT_TRUE(std::holds_alternative<reply::Status>(*status));
        EXPECT_EQ(std::get<reply::Status>(*status).value.workspace_id, workspace_id());

        auto stopped = request(cmd::Shutdown{}, passphrase);
        ASSERT_TRUE(stopped) << stopped.error().to_string();
        EXPECT_TRUE(std::holds_alternative<reply::Empty>(*stopped));
    }
}

// Commands sent one ahead of their replies get their replies in order. A
// refusal in the middle ends the run with the daemon's reason, and the next
// request goes on a new connection: the reply still on its way to the old
// one is never read as its own.
TEST_F(DaemonTest, PipelinedCommandsAreAnsweredInOrder) {
    create_workspace();
    store_credential();
    quenlatch_daemon::Client client(workspace(), std::nullopt, client_options());
    const auto begin = [&] {
        auto begun = client.request(cmd::BeginUpload{"10", std::nullopt});
        EXPECT_TRUE(begun) << begun.error().to_string();
        return begun ? std::get<reply::Upload>(*begun).value.upload_id : std::string();
    };
    // Five parts of two bytes; the upload ids name where each goes.
    const auto send_parts = [&](const std::vector<std::string>& ids, std::vector<std::uint32_t>& counts) {
        std::size_t sent = 0;
        return client.pipeline(
            [&]() -> Result<std::optional<Command>> {
                if (sent == ids.size()) return std::nullopt;
                const auto index = static_cast<std::uint32_t>(sent);
                return std::optional<Command>(
                    cmd::UploadPart{ids[sent++], index, Bytes(2, static_cast<std::uint8_t>('a' + index))});
            },
            [&](Response response) -> Result<void> {
                counts.push_back(std::get<reply::Upload>(response).value.part_count);
                return {};
            });
    };

    const std::string whole = begin();
    std::vector<std::uint32_t> counts;
    const auto sent = send_parts({whole, whole, whole, whole, whole}, counts);
    ASSERT_TRUE(sent) << sent.error().to_string();
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    const auto sealed = client.request(cmd::SealUpload{whole});
    ASSERT_TRUE(sealed) << sealed.error().to_string();
    EXPECT_EQ(std::get<reply::Upload>(*sealed).value.length, 10u);

    const std::string broken = begin();
    const std::string unknown = "00000000-0000-4000-8000-000000000000";
    counts.clear();
    const auto refused = send_parts({broken, broken, unknown, broken, broken}, counts);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().to_string().find("upload " + unknown), std::string::npos) << refused.error().to_string();
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{1, 2}));
    const auto status = client.request(cmd::Status{});
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_TRUE(std::holds_alternative<reply::Status>(*status));
}

}  // namespace
}  // namespace daemon_test
