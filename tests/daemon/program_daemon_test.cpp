// The client starts the real program ("olto-drive --workspace DIR daemon"),
// not the test driver: the command line's daemon entry is what runs.
#include <gtest/gtest.h>

#include <variant>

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

}  // namespace
}  // namespace daemon_test
