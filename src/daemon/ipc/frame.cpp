/*
 * Writes and reads length-prefixed messages on the daemon's socket. Both directions pass the
 * length through `check_frame_length`, the writer before sending and the reader before allocating
 * a body. Socket errors come back as results, not exceptions.
 */
#include "daemon/ipc/frame.hpp"

#include <array>
#include <cstdint>

#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "daemon/errors.hpp"

namespace quenlatch_daemon::ipc {

Result<void> check_frame_length(std::size_t length) {
    // The limit itself is allowed: 16777216 bytes pass, 16777217 do not.
    if (length > kMaxFrameBytes) return fail(ProtocolError::invalid(kFrameTooLarge));
    return {};
}

Task<Result<void>> write_frame(UnixSocket& socket, std::string_view body) {
    if (auto checked = check_frame_length(body.size()); !checked) co_return checked;
    // Loses nothing, as the check above keeps the length far below 32 bits.
    const auto length = static_cast<std::uint32_t>(body.size());
    // Most significant byte first: a body of 300 bytes gets the header 0, 0, 1, 44.
    const std::array<std::uint8_t, 4> header{static_cast<std::uint8_t>(length >> 24),
                                             static_cast<std::uint8_t>(length >> 16),
                                             static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    // Header and body leave in one gathered write.
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(header), asio::buffer(body.data(), body.size())};
    // The body is only viewed, not copied, so the caller must keep its text alive until this task
    // completes.
    auto [error, written] = co_await asio::async_write(socket, buffers, use_nothrow);
    (void)written;
    if (error) co_return fail(io_error(error));
    co_return Result<void>{};
}

Task<Result<std::size_t>> read_frame_length(UnixSocket& socket) {
    std::array<std::uint8_t, 4> header{};
    auto [header_error, header_read] = co_await asio::async_read(socket, asio::buffer(header), use_nothrow);
    (void)header_read;
    if (header_error) co_return fail(io_error(header_error));
    // Each byte is widened before its shift; as a plain int, a first byte of 128 or more would
    // overflow when shifted by 24.
    const std::size_t length = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                               (std::size_t{header[2]} << 8) | std::size_t{header[3]};
    if (auto checked = check_frame_length(length); !checked) co_return fail(std::move(checked).error());
    co_return length;
}

Task<Result<void>> read_frame_bytes(UnixSocket& socket, std::span<char> into) {
    if (into.empty()) co_return Result<void>{};
    // Completes only once the whole span is filled; a peer that closes earlier yields an error,
    // not a short body.
    auto [error, read] = co_await asio::async_read(socket, asio::buffer(into.data(), into.size()), use_nothrow);
    (void)read;
    if (error) co_return fail(io_error(error));
    co_return Result<void>{};
}

Task<Result<std::string>> read_frame(UnixSocket& socket) {
    auto length = co_await read_frame_length(socket);
    if (!length) co_return fail(std::move(length).error());
    std::string body(*length, '\0');
    if (auto read = co_await read_frame_bytes(socket, body); !read) co_return fail(std::move(read).error());
    co_return body;
}

}  // namespace quenlatch_daemon::ipc
