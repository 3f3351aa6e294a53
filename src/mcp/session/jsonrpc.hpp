#pragma once

// JSON-RPC 2.0 as MCP's standard-input/output transport carries it: one
// message per line, each answer a line of compact JSON.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace olto_drive::mcp {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

// The longest message line read; a longer one is skipped and answered with a parse error.
inline constexpr std::size_t kMaxMessageBytes = 8u << 20;

struct RpcError {
    int code = kInternalError;
    std::string message;
};

std::string result_line(const nlohmann::json& id, const nlohmann::json& result);
std::string error_line(const nlohmann::json& id, const RpcError& error);

// Splits a byte stream into lines, bounded: a line longer than the limit is
// dropped up to its line feed and reported once as oversized.
class LineReader {
public:
    explicit LineReader(std::size_t limit = kMaxMessageBytes) : limit_(limit) {}

    struct Line {
        std::string text;
        bool oversized = false;
    };
    // Feeds bytes; calls `emit(Line)` for every complete line.
    template <class Emit>
    void feed(std::string_view bytes, Emit&& emit) {
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            const std::string_view part = bytes.substr(0, end);
            if (!discarding_) {
                if (pending_.size() + part.size() > limit_) {
                    discarding_ = true;
                    pending_.clear();
                    pending_.shrink_to_fit();
                } else {
                    pending_.append(part);
                }
            }
            if (end == std::string_view::npos) return;
            Line line{std::move(pending_), discarding_};
            pending_.clear();
            discarding_ = false;
            if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
            emit(std::move(line));
            bytes.remove_prefix(end + 1);
        }
    }
    // What is left at the end of the stream, as a last line when there is one.
    std::optional<Line> finish();

private:
    std::size_t limit_;
    std::string pending_;
    bool discarding_ = false;
};

}  // namespace olto_drive::mcp
