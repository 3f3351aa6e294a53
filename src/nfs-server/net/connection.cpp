#include "nfs-server/net/connection.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "nfs-server/rpc/dispatch.hpp"
#include "nfs-server/server.hpp"

namespace quenlatch_nfs::net {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto use_nothrow = asio::as_tuple(asio::use_awaitable);
constexpr std::uint32_t kLastFragment = 0x80000000U;
constexpr std::size_t kRecordStep = 131072;

// Reads through one 256 KiB buffer; large fragments go straight to their place.
class BufferedReader {
public:
    explicit BufferedReader(tcp::socket& socket) : socket_(socket), buffer_(262144) {}

    asio::awaitable<bool> read_exact(std::uint8_t* target, std::size_t count) {
        const std::size_t buffered = std::min(count, end_ - begin_);
        std::memcpy(target, buffer_.data() + begin_, buffered);
        begin_ += buffered;
        target += buffered;
        count -= buffered;
        if (count == 0) co_return true;
        if (count >= buffer_.size() / 2) {
            auto [error, read] = co_await asio::async_read(socket_, asio::buffer(target, count), use_nothrow);
            co_return !error;
        }
        begin_ = 0;
        end_ = 0;
        while (end_ < count) {
            auto [error, read] = co_await socket_.async_read_some(
                asio::buffer(buffer_.data() + end_, buffer_.size() - end_), use_nothrow);
            if (error) co_return false;
            end_ += read;
        }
        std::memcpy(target, buffer_.data(), count);
        begin_ = count;
        co_return true;
    }

private:
    tcp::socket& socket_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// Assembles one record from its fragments; false when the peer closed, the
// read failed, or the record grew past the largest the server takes.
asio::awaitable<bool> read_record(BufferedReader& reader, std::vector<std::uint8_t>& record) {
    record.clear();
    for (;;) {
        std::uint8_t mark[4];
        if (!co_await reader.read_exact(mark, 4)) co_return false;
        const std::uint32_t word = (std::uint32_t{mark[0]} << 24) | (std::uint32_t{mark[1]} << 16) |
                                   (std::uint32_t{mark[2]} << 8) | mark[3];
        const std::size_t length = word & ~kLastFragment;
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

}  // namespace

asio::awaitable<void> process_socket(tcp::socket socket, rpc::RPCContext context) {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // Room for a whole READ reply or WRITE call, so that one goes out or in
    // without waiting for the reactor in between.
    socket.set_option(asio::socket_base::send_buffer_size(4 << 20), ignored);
    socket.set_option(asio::socket_base::receive_buffer_size(4 << 20), ignored);
    BufferedReader reader(socket);
    std::vector<std::uint8_t> record;
    record.reserve(4096);
    xdr::Bytes reply;
    reply.reserve(4096);
    for (;;) {
        if (!co_await read_record(reader, record)) break;
        reply.assign(4, 0);  // room for the record mark
        const auto outcome = rpc::handle_rpc_ref(record, reply, context);
        if (!outcome) break;
        if (*outcome == rpc::Outcome::Dropped) continue;
        const std::uint32_t mark =
            kLastFragment | static_cast<std::uint32_t>(reply.size() - 4 + context.reply_tail.size());
        for (int i = 0; i < 4; ++i) reply[i] = static_cast<std::uint8_t>(mark >> (24 - 8 * i));
        const std::array<asio::const_buffer, 2> parts = {asio::buffer(reply), asio::buffer(context.reply_tail)};
        auto [error, written] = co_await asio::async_write(socket, parts, use_nothrow);
        if (error) break;
    }
    socket.shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace quenlatch_nfs::net
