#pragma once

// What every byte stream must satisfy as daemon socket frames, shared by the
// libFuzzer target and the replay of its corpus: the stream is sent through
// a real socket pair and read frame by frame until the reader refuses. Each
// frame read is exactly the next length-prefixed body of the stream; the
// reader stops only at a length over the limit (refused as such), or where
// the stream ends before a whole frame.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/write.hpp>

#include "daemon/ipc/frame.hpp"

namespace frame_fuzz {

namespace asio = boost::asio;
namespace ipc = quenlatch_daemon::ipc;
using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

// Every frame the reader takes from `stream`, and the refusal it ends with.
inline std::pair<std::vector<std::string>, ProtocolError> read_frames(std::string_view stream) {
    asio::io_context io;
    quenlatch_daemon::UnixSocket writer(io), reader(io);
    asio::local::connect_pair(writer, reader);
    std::vector<std::string> frames;
    std::optional<ProtocolError> refusal;
    asio::co_spawn(
        io,
        [&]() -> quenlatch_daemon::Task<void> {
            auto [error, written] = co_await asio::async_write(
                writer, asio::buffer(stream.data(), stream.size()), asio::as_tuple(asio::use_awaitable));
            (void)error;
            (void)written;
            writer.close();
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> quenlatch_daemon::Task<void> {
            for (;;) {
                auto frame = co_await ipc::read_frame(reader);
                if (!frame) {
                    refusal = std::move(frame).error();
                    // A refused length leaves the rest unread: let the writer finish.
                    reader.close();
                    co_return;
                }
                frames.push_back(std::move(*frame));
            }
        },
        asio::detached);
    io.run();
    return {std::move(frames), std::move(*refusal)};
}

inline std::optional<std::string> check_frames(std::string_view input) {
    const auto [frames, refusal] = read_frames(input);
    std::size_t at = 0;
    for (const auto& frame : frames) {
        if (input.size() - at < 4) return std::string("a frame read past the stream's end");
        const auto* mark = reinterpret_cast<const std::uint8_t*>(input.data() + at);
        const std::size_t length = (std::size_t{mark[0]} << 24) | (std::size_t{mark[1]} << 16) |
                                   (std::size_t{mark[2]} << 8) | mark[3];
        if (length > ipc::kMaxFrameBytes) return std::string("a frame over the limit was read");
        if (frame != input.substr(at + 4, length)) return std::string("a frame's body is not the stream's next body");
        at += 4 + length;
    }
    const std::string_view rest = input.substr(at);
    if (rest.size() >= 4) {
        const auto* mark = reinterpret_cast<const std::uint8_t*>(rest.data());
        const std::size_t length = (std::size_t{mark[0]} << 24) | (std::size_t{mark[1]} << 16) |
                                   (std::size_t{mark[2]} << 8) | mark[3];
        if (length > ipc::kMaxFrameBytes) {
            if (refusal.kind() != ErrorKind::Invalid || refusal.message() != ipc::kFrameTooLarge)
                return "a length over the limit refused otherwise: " + refusal.message();
            return std::nullopt;
        }
        if (rest.size() - 4 >= length) return "a whole frame refused: " + refusal.message();
    }
    if (refusal.kind() == ErrorKind::Invalid) return "a short stream refused as too large: " + refusal.message();
    return std::nullopt;
}

}  // namespace frame_fuzz
