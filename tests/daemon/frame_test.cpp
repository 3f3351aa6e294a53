// Frames over a real socket pair: the 16 MiB limit on both sides, and the
// client's reading of a reply frame.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/write.hpp>

#include "daemon/client/client.hpp"
#include "daemon/client/request.hpp"
#include "daemon/ipc/frame.hpp"

namespace daemon_test {
namespace {

namespace asio = boost::asio;
using quenlatch_daemon::Task;
using quenlatch_daemon::UnixSocket;
using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::Result;

// Each test gets its own connected pair, and exchange() runs both ends as coroutines on one
// io_context. Call exchange() once per test: after run() has run out of work the context stays
// stopped, so a second call would leave its result empty.
class FrameTest : public ::testing::Test {
protected:
    FrameTest() : writer_(io_), reader_(io_) { asio::local::connect_pair(writer_, reader_); }

    // Writes `body` (or the raw `bytes`) from one end while the other reads one frame.
    Result<std::string> exchange(const std::string& body, std::optional<std::string> raw = std::nullopt) {
        std::optional<Result<std::string>> read;
        asio::co_spawn(
            io_,
            [&]() -> Task<void> {
                // Raw bytes go out with no length prefix added, so a test can send a prefix that
                // write_frame would not produce; write_result_ is then left at its default.
                if (raw)
                    co_await asio::async_write(writer_, asio::buffer(*raw), asio::use_awaitable);
                else
                    write_result_ = co_await quenlatch_daemon::ipc::write_frame(writer_, body);
                // Closing ends the stream. Without it, a reader still waiting for a missing body
                // would keep io_.run() from returning.
                writer_.close();
            },
            asio::detached);
        asio::co_spawn(
            io_, [&]() -> Task<void> { read = co_await quenlatch_daemon::ipc::read_frame(reader_); }, asio::detached);
        // Both coroutines hold references to this frame's locals, and run() returns only once both
        // have finished. They must overlap: a body at the limit does not fit in the socket's
        // buffer, so the writer has to wait while the reader drains it.
        io_.run();
        return std::move(*read);
    }

    // Declared before the sockets, so that it is built before them and destroyed after them.
    asio::io_context io_;
    UnixSocket writer_, reader_;
    Result<void> write_result_;
};

TEST_F(FrameTest, CarriesABodyOfExactlyTheLimit) {
    const std::string body(quenlatch_daemon::ipc::kMaxFrameBytes, 'x');
    const auto read = exchange(body);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->size(), body.size());
    EXPECT_TRUE(write_result_);
}

TEST_F(FrameTest, WriterRefusesABodyOverTheLimitBeforeSendingAnything) {
    const auto read = exchange(std::string(quenlatch_daemon::ipc::kMaxFrameBytes + 1, 'x'));
    ASSERT_FALSE(write_result_);
    EXPECT_EQ(write_result_.error().to_string(), "invalid request: IPC frame exceeds limit");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), ErrorKind::Unavailable) << "the reader met the end of the stream, not a frame";
}

TEST_F(FrameTest, ReaderRefusesALengthOverTheLimit) {
    // The prefix is big-endian: 0x01000001 is 16777217, one byte over 16 MiB. The explicit 4 keeps
    // the zero bytes, at which a plain C string would end.
    const auto read = exchange({}, std::string("\x01\x00\x00\x01", 4));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().to_string(), "invalid request: IPC frame exceeds limit");
}

TEST_F(FrameTest, ReadsAnEmptyBody) {
    EXPECT_EQ(exchange({}, std::string(4, '\0')), std::string());
}

TEST_F(FrameTest, TruncatedBodyIsAnInputOutputFailure) {
    // The prefix announces 9 bytes but only the 2 of "{}" follow before the stream closes.
    const auto read = exchange({}, std::string("\x00\x00\x00\x09{}", 6));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), ErrorKind::Unavailable);
}

TEST(ReplyReading, TellsErrorFramesFromResponses) {
    using quenlatch_daemon::read_reply;
    const auto refused = read_reply(R"({"code":"not_found","message":"not found: abc"})");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Unavailable);
    EXPECT_EQ(refused.error().message(), "not_found: not found: abc");
    // A code marks an error frame even beside a type.
    EXPECT_EQ(read_reply(R"({"type":"status","code":"conflict","message":"m","operation_id":null})").error().message(),
              "conflict: m");
    EXPECT_EQ(read_reply(R"( {"type":"empty"} )"), quenlatch_protocol::Response(quenlatch_protocol::reply::Empty{}));

    const auto not_json = read_reply("nope");
    ASSERT_FALSE(not_json);
    EXPECT_EQ(not_json.error().kind(), ErrorKind::Invalid);
    EXPECT_TRUE(not_json.error().message().starts_with("invalid IPC frame: ")) << not_json.error().message();
    // Valid JSON that lacks a field is Internal, whereas text that is not JSON is Invalid.
    const auto incomplete = read_reply(R"({"code":"x"})");
    ASSERT_FALSE(incomplete);
    EXPECT_EQ(incomplete.error().kind(), ErrorKind::Internal);
    EXPECT_EQ(incomplete.error().message(), "missing field `message`");
}

TEST(ClientPort, OneReservationPerClient) {
    quenlatch_daemon::Client client("/tmp/nowhere", std::nullopt);
    const auto port = client.reserve_nfs_client_port();
    ASSERT_TRUE(port) << port.error().to_string();
    EXPECT_NE(*port, 0);
    const auto again = client.reserve_nfs_client_port();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().to_string(), "invalid request: this client already has a native mount");
    // The limit belongs to the client object: a second one reserves while the first still exists.
    quenlatch_daemon::Client other("/tmp/nowhere", std::nullopt);
    EXPECT_TRUE(other.reserve_nfs_client_port());
}

}  // namespace
}  // namespace daemon_test
