// The tools that only look: one daemon request each, the reply handed on,
// except the read, which cuts one page of UTF-8 text out of the file.

#include <algorithm>
#include <limits>

#include "mcp/tools/local_mcp.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive::mcp {

namespace qp = quenlatch_protocol;

namespace {

constexpr std::uint64_t kDefaultPage = 16384;
// Caps the caller's limit as well: a limit of 100000 is cut to 65536 bytes.
constexpr std::uint64_t kLongestPage = 65536;

// The two high bits are 10 in a continuation byte. For the pair C3 A9, the mask gives C0 and then
// 80, so the second byte alone matches.
bool continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

ToolOutcome LocalMcp::workspace_status(const Arguments&) { return result(daemon(qp::cmd::Status{})); }

ToolOutcome LocalMcp::workspace_list(const Arguments& args) {
    return result(daemon(qp::cmd::List{args.optional_text("path").value_or("."), args.number("revision")}));
}

ToolOutcome LocalMcp::workspace_diff(const Arguments&) { return result(daemon(qp::cmd::Log{5})); }

ToolOutcome LocalMcp::workspace_history(const Arguments&) { return result(daemon(qp::cmd::Log{50})); }

ToolOutcome LocalMcp::workspace_stage_review(const Arguments&) { return result(daemon(qp::cmd::StageList{})); }

ToolOutcome LocalMcp::workspace_read(const Arguments& args) {
    auto reply = daemon(qp::cmd::Read{args.text("path"), args.number("revision")});
    if (!reply) return protocol_failure(reply.error());
    const auto* content = std::get_if<qp::reply::Content>(&*reply);
    // A successful reply of another kind is rendered whole, without paging.
    if (content == nullptr) return result(reply);

    // A view of the reply's own bytes, so reply has to outlive it; the page is copied out below.
    const std::string_view text(reinterpret_cast<const char*>(content->bytes.data()), content->bytes.size());
    if (!qp::utf8::is_valid(text))
        return std::unexpected(RpcError{kInvalidParams, "binary file: use native checkout/export"});
    const std::uint64_t start = args.number("offset").value_or(0);
    const std::uint64_t length = std::min(args.number("limit").value_or(kDefaultPage), kLongestPage);
    // The sum stops at the largest 64-bit value instead of wrapping round to a small end.
    const std::uint64_t end =
        length > std::numeric_limits<std::uint64_t>::max() - start ? std::numeric_limits<std::uint64_t>::max()
                                                                   : start + length;
    const auto at = [&](std::uint64_t index) { return static_cast<unsigned char>(text[index]); };
    // Both cuts must fall between characters, or the page would hold broken UTF-8. The size tests
    // come first so that at() is not called past the end; an offset equal to the size passes and
    // gives an empty page.
    if (start > text.size() || (start < text.size() && continuation_byte(at(start))) ||
        (end < text.size() && continuation_byte(at(end))))
        return std::unexpected(RpcError{kInvalidParams, "offset is not a UTF-8 boundary"});
    const std::uint64_t stop = std::min<std::uint64_t>(end, text.size());
    const bool truncated = end < text.size();
    // For 20000 bytes of ASCII and no offset or limit, end is 16384, so truncated is true and
    // next_offset is 16384; a call with that offset stops at 20000 and gives a null next_offset.
    return output({{"content", std::string(text.substr(start, stop - start))},
                   {"entry", qp::json::to_value(content->entry)},
                   {"offset", start},
                   {"truncated", truncated},
                   {"next_offset", truncated ? nlohmann::json(end) : nlohmann::json()}});
}

}  // namespace olto_drive::mcp
