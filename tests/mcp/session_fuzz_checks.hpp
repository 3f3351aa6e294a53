/*
 * Runs a whole session over a given byte string and judges what it wrote. check_session puts the
 * input in one in-memory file, has run_session read it and write to a second, then cuts the output
 * into lines for check_answer. Both checks return nullopt when the rules hold and otherwise a
 * description of the first break, so each caller can report it in its own way. With files in place
 * of pipes, the input has a definite end and no reader is needed to drain the output.
 */
#pragma once

// What every byte stream must satisfy as an MCP session's input, shared by
// the libFuzzer target and the replay of its corpus: the session ends without
// a crash, and every line it writes is one JSON-RPC 2.0 answer, either a
// result or an error with an integer code, never more answers than lines read.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/session/session.hpp"

namespace mcp_fuzz {

// One tool that answers its arguments back; any other name is refused.
class EchoHost final : public olto_drive::mcp::ToolHost {
public:
    std::string instructions() const override { return "fuzz"; }
    nlohmann::json list_tools() const override {
        return nlohmann::json::array({{{"name", "echo"}, {"inputSchema", {{"type", "object"}}}}});
    }
    std::expected<nlohmann::json, olto_drive::mcp::RpcError> call_tool(const std::string& name,
                                                                       const nlohmann::json& arguments) override {
        if (name != "echo") return std::unexpected(olto_drive::mcp::RpcError{olto_drive::mcp::kInvalidParams, "unknown tool"});
        // Dumping the arguments sends parsed input back out, so unusual strings and numbers reach
        // the answer writer too.
        return nlohmann::json{{"content", nlohmann::json::array({{{"type", "text"}, {"text", arguments.dump()}}})},
                              {"isError", false}};
    }
};

// Owns one anonymous in-memory file. Copying is deleted because two owners would close the same
// descriptor. If memfd_create fails the descriptor is -1, so callers check fd() first.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("mcp-fuzz", MFD_CLOEXEC)) {}
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int fd() const { return fd_; }
    // A write may take only part of the bytes, so the loop goes on with the rest. The final rewind
    // matters because reads and writes share one offset: without it the session would start at the
    // end and read nothing.
    bool write_all(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return ::lseek(fd_, 0, SEEK_SET) == 0;
    }
    // Rewinds first, since the session's writes leave the offset at the end.
    std::string read_all() const {
        std::string text;
        char buffer[4096];
        ssize_t got;
        ::lseek(fd_, 0, SEEK_SET);
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

private:
    int fd_;
};

inline std::optional<std::string> check_answer(const std::string& line) {
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // object check below refuses.
    const auto answer = nlohmann::json::parse(line, nullptr, false);
    if (!answer.is_object()) return "answer is not a JSON object: " + line;
    if (answer.value("jsonrpc", "") != "2.0") return "answer without \"jsonrpc\": \"2.0\": " + line;
    // Equal flags mean that both members are present or that neither is.
    if (answer.contains("result") == answer.contains("error")) return "answer must hold a result or an error: " + line;
    if (answer.contains("error") && !answer["error"]["code"].is_number_integer())
        return "error without an integer code: " + line;
    return std::nullopt;
}

inline std::optional<std::string> check_session(std::string_view input) {
    EchoHost host;
    MemoryFile in, out;
    // A failure to set up the files says nothing about the session, so it counts as no break.
    if (in.fd() < 0 || out.fd() < 0 || !in.write_all(input)) return std::nullopt;
    (void)olto_drive::mcp::run_session(host, in.fd(), out.fd(), {.server_version = "fuzz", .workers = 2});
    const std::string output = out.read_all();
    std::size_t answers = 0;
    for (std::size_t start = 0, end; start < output.size(); start = end + 1) {
        end = output.find('\n', start);
        if (end == std::string::npos) return std::string("answer not ended by a line feed");
        if (const auto broken = check_answer(output.substr(start, end - start))) return broken;
        ++answers;
    }
    // The extra one covers a last line without a line feed: "a\nb" holds one feed but two lines.
    const std::size_t lines = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')) + 1;
    if (answers > lines) return "more answers than lines read";
    return std::nullopt;
}

}  // namespace mcp_fuzz
