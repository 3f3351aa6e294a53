// The JSON-RPC session over real pipes with a tool host of the test's own:
// version negotiation, refusals, the line bound and cancellation.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "mcp/session/session.hpp"

namespace olto_drive::mcp {
namespace {

// A host whose one tool waits until the test lets it finish.
class GatedHost : public ToolHost {
public:
    std::string instructions() const override { return "test"; }
    nlohmann::json list_tools() const override { return nlohmann::json::array({{{"name", "wait"}}}); }
    // Counts itself and wakes the test before it blocks, so wait_started can return while the call
    // is still open. Waiting gives up the mutex, which lets a second call enter and be counted as
    // well.
    std::expected<nlohmann::json, RpcError> call_tool(const std::string&, const nlohmann::json&) override {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        return nlohmann::json{{"content", nlohmann::json::array()}, {"isError", false}};
    }
    // Counts calls started since the host was made, not calls now running, so the second call is
    // awaited with 2.
    void wait_started(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= count; });
    }
    // The flag is never reset, so one release also lets later calls through at once.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    // Serves two conditions, a start and the release. The notifiers therefore wake all waiters, as
    // a single wake could go to one whose condition is still false.
    std::condition_variable changed_;
    int started_ = 0;
    bool released_ = false;
};

// `in` carries requests to the session and `out` carries answers back, with index 0 for reading
// and 1 for writing. The tests close the write ends themselves, because a reader sees end of file
// only after that.
struct Pipes {
    int in[2];
    int out[2];
    Pipes() {
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    }
    void send(const std::string& line) {
        const std::string text = line + "\n";
        std::string_view rest = text;
        while (!rest.empty()) {
            const ssize_t written = ::write(in[1], rest.data(), rest.size());
            // A failed ASSERT returns from the enclosing function, which is why send returns void.
            ASSERT_GT(written, 0);
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // Every answer line once the session has ended.
    std::vector<nlohmann::json> answers() {
        // Reads up to end of file, so the write end of `out` must be closed before this is called,
        // or the read blocks.
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
        std::vector<nlohmann::json> lines;
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
        return lines;
    }
};

// Looks answers up by id because calls that run side by side may be answered in a different order
// than they were sent. The pointer leads into the given vector and is valid only as long as that
// is.
const nlohmann::json* answer_to(const std::vector<nlohmann::json>& answers, const nlohmann::json& id) {
    for (const auto& answer : answers)
        if (answer.contains("id") && answer["id"] == id) return &answer;
    return nullptr;
}

TEST(McpSession, ACancelledCallIsNeverAnsweredAndTheSessionGoesOn) {
    GatedHost host;
    Pipes pipes;
    quenlatch_protocol::Result<void> ended;
    // run_session returns only when the session is over, so it gets its own thread while the test
    // sends. Closing the write end afterwards gives answers() its end of file, and `ended` is read
    // only after the join.
    std::thread server([&] {
        ended = run_session(host, pipes.in[0], pipes.out[1], {.server_version = "test"});
        ::close(pipes.out[1]);
    });
    pipes.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
    pipes.send(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"wait"}})");
    // Makes sure that the cancellation meets a call already inside the host.
    host.wait_started(1);
    pipes.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})");
    pipes.send(R"({"jsonrpc":"2.0","id":8,"method":"ping"})");
    pipes.send(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"wait"}})");
    // Returns only if call 9 enters the host while call 7 still blocks there, so this also shows
    // that a cancelled call does not hold up the next one.
    host.wait_started(2);
    // Both calls now return a result, so a missing answer to 7 means that the session dropped it.
    host.release();
    ::close(pipes.in[1]);
    server.join();
    ASSERT_TRUE(ended.has_value());
    const auto answers = pipes.answers();
    EXPECT_EQ(answer_to(answers, 7), nullptr);
    ASSERT_NE(answer_to(answers, 8), nullptr);
    ASSERT_NE(answer_to(answers, 9), nullptr);
    EXPECT_EQ((*answer_to(answers, 1))["result"]["protocolVersion"], "2025-03-26");
    EXPECT_EQ((*answer_to(answers, 9))["result"]["isError"], false);
}

TEST(McpSession, InputEndingBeforeInitializeFails) {
    GatedHost host;
    Pipes pipes;
    // The short request and its answer fit into the pipes' buffers, so this test needs no second
    // thread.
    pipes.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    ::close(pipes.in[1]);
    const auto ended = run_session(host, pipes.in[0], pipes.out[1], {});
    ::close(pipes.out[1]);
    EXPECT_FALSE(ended.has_value());
    const auto answers = pipes.answers();
    // The early request is still answered with an error, although the session as a whole reports
    // failure.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["error"]["code"], kInvalidRequest);
}

TEST(McpSession, NegotiatesKnownRevisionsAndAnswersOthersWithItsOwn) {
    for (const std::string_view version : kProtocolVersions) EXPECT_EQ(negotiate_version(version), version);
    // The fallback is written out as a literal, so it has to be updated along with the server's
    // own revision.
    EXPECT_EQ(negotiate_version("2030-01-01"), "2026-07-28");
    EXPECT_EQ(negotiate_version(""), "2026-07-28");
}

TEST(McpSession, LinesLongerThanTheBoundAreDroppedWhole) {
    LineReader reader(8);
    std::vector<LineReader::Line> lines;
    const auto keep = [&](LineReader::Line line) { lines.push_back(std::move(line)); };
    // With a bound of 8, the ten digits exceed it before any line feed arrives, and "abc" from the
    // next feed still belongs to that line. The 13 bytes give one oversized entry without text,
    // and "ok" shows that reading recovers.
    reader.feed("short\r\n0123456789", keep);
    reader.feed("abc\nok\n", keep);
    reader.feed("tail", keep);
    // "tail" has no line feed, so only finish hands it over.
    if (auto last = reader.finish()) lines.push_back(*last);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "short");
    EXPECT_TRUE(lines[1].oversized);
    EXPECT_TRUE(lines[1].text.empty());
    EXPECT_EQ(lines[2].text, "ok");
    EXPECT_EQ(lines[3].text, "tail");
}

}  // namespace
}  // namespace olto_drive::mcp
