/*
 * Rebuilds whole RPC records from a TCP stream inside coroutines. read_record takes a 4-byte mark,
 * then that fragment's bytes, and repeats until a mark carries the last-fragment bit. Bytes come
 * through read_exact, which empties the reader's buffer before it turns to the socket. Bytes read
 * ahead wait in the buffer for the next call, so a connection has to keep one BufferedReader
 * throughout and run one read at a time.
 */
#include "nfs-server/net/record_reader.hpp"

#include <algorithm>
#include <cstring>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "nfs-server/server.hpp"

namespace quenlatch_nfs::net {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kRecordStep = 131072;

}  // namespace

asio::awaitable<bool> BufferedReader::read_exact(std::uint8_t* target, std::size_t count) {
    const std::size_t buffered = std::min(count, end_ - begin_);
    std::memcpy(target, buffer_.data() + begin_, buffered);
    begin_ += buffered;
    target += buffered;
    count -= buffered;
    if (count == 0) co_return true;
    // The buffer is already drained here, so a read of 131072 bytes or more can bypass it without
    // overtaking older bytes.
    if (count >= buffer_.size() / 2) {
        auto [error, read] =
            co_await asio::async_read(socket_, asio::buffer(target, count), asio::as_tuple(asio::use_awaitable));
        co_return !error;
    }
    begin_ = 0;
    end_ = 0;
    while (end_ < count) {
        auto [error, read] = co_await socket_.async_read_some(
            asio::buffer(buffer_.data() + end_, buffer_.size() - end_), asio::as_tuple(asio::use_awaitable));
        if (error) co_return false;
        end_ += read;
    }
    std::memcpy(target, buffer_.data(), count);
    begin_ = count;
    co_return true;
}

asio::awaitable<bool> read_record(BufferedReader& reader, std::vector<std::uint8_t>& record) {
    record.clear();
    for (;;) {
        std::uint8_t mark[4];
        if (!co_await reader.read_exact(mark, 4)) co_return false;
        // The mark is big-endian: 80 00 00 1C is a last fragment of 28 bytes.
        const std::uint32_t word = (std::uint32_t{mark[0]} << 24) | (std::uint32_t{mark[1]} << 16) |
                                   (std::uint32_t{mark[2]} << 8) | mark[3];
        const std::size_t length = word & ~kLastFragment;
        // The limit covers the whole record; subtracting avoids an overflowing sum.
        if (length > kMaxRecord - record.size()) co_return false;
        // Grown as the fragment arrives: a peer that announces a large
        // record and sends little of it costs little.
        record.reserve(record.size() + length);
        for (std::size_t left = length; left > 0;) {
            const std::size_t step = std::min(left, kRecordStep);
            const std::size_t start = record.size();
            record.resize(start + step);
            if (!co_await reader.read_exact(record.data() + start, step)) co_return false;
            left -= step;
        }
        if (word & kLastFragment) co_return true;
    }
}

}  // namespace quenlatch_nfs::net
