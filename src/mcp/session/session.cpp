/*
 * Runs one JSON-RPC connection. The calling thread reads bytes, cuts them into lines and answers
 * everything but valid tool calls itself; those run on a thread pool and answer as they finish, so
 * answers can leave in another order than their requests came. The threads share the output, whose
 * lock keeps lines whole, and the table of calls in flight, through which a cancellation reaches
 * its call. Tools can be listed or called only after a successful initialize, and the pool is
 * joined before the session goes away.
 */
#include "mcp/session/session.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "protocol/json/codec.hpp"

namespace olto_drive::mcp {

using quenlatch_protocol::ProtocolError;

// An unknown revision is not refused: "2025-03-26" is answered with itself, "2023-01-01" with the
// last entry. The view returned points at the constant table, not at the argument, so it stays
// valid after the request is gone.
std::string_view negotiate_version(std::string_view requested) {
    const auto known = std::find(kProtocolVersions.begin(), kProtocolVersions.end(), requested);
    return known != kProtocolVersions.end() ? *known : kProtocolVersions.back();
}

namespace {

// Lets several threads write to one descriptor. The lock is held for a whole line, so two answers
// cannot mix. The first failed write closes the output for good, and later lines are dropped
// without an error.
class Output {
public:
    explicit Output(int fd) : fd_(fd) {}
    void send(const std::string& line) {
        std::lock_guard lock(mutex_);
        std::string_view rest = line;
        while (!rest.empty() && !closed_) {
            // One write may take only part of a long line, so the loop carries on with the
            // remainder. An interrupted write is tried again and does not count as closed.
            const ssize_t written = ::write(fd_, rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                closed_ = true;
                return;
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    bool closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    int fd_;
    std::mutex mutex_;
    bool closed_ = false;
};

// finish() has to run before destruction: in_flight_ and its mutex are declared after pool_, so
// they are destroyed first, while a worker could still be using them.
class Session {
public:
    // The options are kept by reference and must outlive the session. At least one worker is
    // forced, since a pool without threads would leave posted calls waiting.
    Session(ToolHost& host, int output_fd, const SessionOptions& options)
        : host_(host), output_(output_fd), options_(options), pool_(std::max<std::size_t>(options.workers, 1)) {}

    void handle(const LineReader::Line& line) {
        if (line.oversized) {
            // No id can be read from an oversized or unparsable line, so the error carries a null
            // id.
            output_.send(error_line(nullptr, {kParseError, "Parse error: message longer than " +
                                                               std::to_string(kMaxMessageBytes) + " bytes"}));
            return;
        }
        if (line.text.find_first_not_of(" \t") == std::string::npos) return;
        auto parsed = quenlatch_protocol::json::parse_value(line.text);
        if (!parsed) {
            output_.send(error_line(nullptr, {kParseError, "Parse error: " + parsed.error().message()}));
            return;
        }
        dispatch(*parsed);
    }

    // Waits for queued calls as well as running ones; joining the pool does not cancel them.
    void finish() { pool_.join(); }
    bool initialized() const { return initialized_; }
    bool output_closed() { return output_.closed(); }

private:
    void dispatch(const nlohmann::json& message) {
        if (!message.is_object()) {
            output_.send(error_line(nullptr, {kInvalidRequest, "Invalid Request: expected one JSON-RPC object"}));
            return;
        }
        const auto version = message.find("jsonrpc");
        const auto method = message.find("method");
        const auto id = message.find("id");
        // 7 and "a" are valid ids, 1.5 and null are not. A null id still counts as present, so
        // such a message is refused below instead of passing for a notification.
        const bool valid_id = id != message.end() && (id->is_string() || id->is_number_integer());
        if (method == message.end()) {
            // A response to a request the server never sends: nothing to do.
            if (message.contains("result") || message.contains("error")) return;
            output_.send(error_line(valid_id ? *id : nullptr, {kInvalidRequest, "Invalid Request: no method"}));
            return;
        }
        if (version == message.end() || *version != "2.0" || !method->is_string() ||
            (id != message.end() && !valid_id)) {
            output_.send(error_line(valid_id ? *id : nullptr, {kInvalidRequest, "Invalid Request"}));
            return;
        }
        static const nlohmann::json no_params = nlohmann::json::object();
        const auto params_it = message.find("params");
        const nlohmann::json& params = params_it == message.end() ? no_params : *params_it;
        const std::string name = method->get<std::string>();
        if (id == message.end()) {
            notification(name, params);
            return;
        }
        request(*id, name, params);
    }

    // The target id is dumped to the same JSON text that call() uses as its key, which keeps the
    // number 7 and the string "7" apart. A call that has finished is no longer in the table, so
    // cancelling it does nothing.
    void notification(const std::string& name, const nlohmann::json& params) {
        if (name != "notifications/cancelled" || !params.is_object()) return;
        const auto target = params.find("requestId");
        if (target == params.end()) return;
        std::lock_guard lock(in_flight_mutex_);
        if (const auto call = in_flight_.find(target->dump()); call != in_flight_.end()) call->second->store(true);
    }

    // The order of the tests is part of the protocol: ping works at any time, initialize comes
    // before the handshake check, and everything below needs the handshake. An unknown method sent
    // too early is therefore reported as not initialized, not as not found.
    void request(const nlohmann::json& id, const std::string& name, const nlohmann::json& params) {
        if (name == "ping") {
            output_.send(result_line(id, nlohmann::json::object()));
            return;
        }
        if (name == "initialize") {
            initialize(id, params);
            return;
        }
        if (!initialized_) {
            output_.send(error_line(id, {kInvalidRequest, "server not initialized: send initialize first"}));
            return;
        }
        if (!params.is_object()) {
            output_.send(error_line(id, {kInvalidParams, "failed to deserialize parameters: expected an object"}));
            return;
        }
        if (name == "tools/list") {
            output_.send(result_line(id, {{"tools", host_.list_tools()}}));
            return;
        }
        if (name == "tools/call") {
            call(id, params);
            return;
        }
        output_.send(error_line(id, {kMethodNotFound, "Method not found: " + name}));
    }

    void initialize(const nlohmann::json& id, const nlohmann::json& params) {
        if (initialized_) {
            output_.send(error_line(id, {kInvalidRequest, "server is already initialized"}));
            return;
        }
        const auto requested = params.is_object() ? params.find("protocolVersion") : params.end();
        if (!params.is_object() || requested == params.end() || !requested->is_string()) {
            output_.send(error_line(
                id, {kInvalidParams, "failed to deserialize parameters: missing field `protocolVersion`"}));
            return;
        }
        // Set only once the parameters have passed, so a client whose first attempt was malformed
        // can try again. Only the reading thread touches it, which is why a plain bool is enough.
        initialized_ = true;
        output_.send(result_line(
            id, {{"protocolVersion", std::string(negotiate_version(requested->get<std::string>()))},
                 {"capabilities", {{"tools", nlohmann::json::object()}}},
                 {"serverInfo", {{"name", options_.server_name}, {"version", options_.server_version}}},
                 {"instructions", host_.instructions()}}));
    }

    void call(const nlohmann::json& id, const nlohmann::json& params) {
        const auto name = params.find("name");
        if (name == params.end() || !name->is_string()) {
            output_.send(error_line(id, {kInvalidParams, "failed to deserialize parameters: missing field `name`"}));
            return;
        }
        const auto arguments_it = params.find("arguments");
        nlohmann::json arguments = arguments_it == params.end() ? nlohmann::json() : *arguments_it;
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        const std::string key = id.dump();
        {
            // Registered before the call is posted; a quick worker could otherwise finish first,
            // find nothing to erase and leave a stale entry behind.
            std::lock_guard lock(in_flight_mutex_);
            in_flight_[key] = cancelled;
        }
        boost::asio::post(pool_, [this, id, key, cancelled, tool = name->get<std::string>(),
                                  arguments = std::move(arguments)] {
            std::optional<std::string> line;
            // A call cancelled while still queued never reaches the host. One cancelled later runs
            // to its end, and only its answer is withheld.
            if (!cancelled->load()) {
                auto outcome = host_.call_tool(tool, arguments);
                line = outcome ? result_line(id, *outcome) : error_line(id, outcome.error());
            }
            {
                std::lock_guard lock(in_flight_mutex_);
                // When a client reuses an id while the first call is running, the second call
                // takes over the entry. Comparing the flag pointers keeps the first from erasing
                // the second's entry.
                if (const auto it = in_flight_.find(key); it != in_flight_.end() && it->second == cancelled)
                    in_flight_.erase(it);
            }
            // A cancelled request is not answered.
            if (line && !cancelled->load()) output_.send(*line);
        });
    }

    ToolHost& host_;
    Output output_;
    const SessionOptions& options_;
    boost::asio::thread_pool pool_;
    bool initialized_ = false;
    std::mutex in_flight_mutex_;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> in_flight_;
};

}  // namespace

quenlatch_protocol::Result<void> run_session(ToolHost& host, int input_fd, int output_fd,
                                             const SessionOptions& options) {
    Session session(host, output_fd, options);
    LineReader reader;
    std::string buffer(64 * 1024, '\0');
    const auto handle = [&](const LineReader::Line& line) { session.handle(line); };
    for (;;) {
        const ssize_t got = ::read(input_fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), handle);
        if (session.output_closed()) break;
    }
    // A last message without its line feed is still served, and the join comes after it so that a
    // call it posts can answer too.
    if (auto last = reader.finish()) session.handle(*last);
    session.finish();
    if (!session.initialized())
        return quenlatch_protocol::fail(
            ProtocolError::unavailable("MCP connection closed before initialize completed"));
    return {};
}

}  // namespace olto_drive::mcp
