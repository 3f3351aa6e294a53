#pragma once

// ONC RPC record marking (RFC 5531 section 11) read from a TCP stream: each
// fragment a 4-byte mark (last-fragment bit, 31-bit length) and its bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace quenlatch_nfs::net {

inline constexpr std::uint32_t kLastFragment = 0x80000000U;

// Reads through one 256 KiB buffer; large fragments go straight to their place.
class BufferedReader {
public:
    explicit BufferedReader(boost::asio::ip::tcp::socket& socket) : socket_(socket), buffer_(262144) {}

    boost::asio::awaitable<bool> read_exact(std::uint8_t* target, std::size_t count);

private:
    boost::asio::ip::tcp::socket& socket_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// Assembles one record from its fragments; false when the peer closed, the
// read failed, or the record grew past the largest the server takes.
boost::asio::awaitable<bool> read_record(BufferedReader& reader, std::vector<std::uint8_t>& record);

}  // namespace quenlatch_nfs::net
