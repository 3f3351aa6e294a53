#pragma once

// What every byte stream must satisfy as RPC record marking, shared by the
// libFuzzer target and the replay of its corpus: the stream is sent over a
// real loopback TCP connection and read record by record until the reader
// stops. The records read are exactly the stream's whole records, each the
// bytes of its fragments in order, and none past one that outgrows the
// largest record the server takes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "nfs-server/net/record_reader.hpp"
#include "nfs-server/server.hpp"

namespace record_fuzz {

namespace asio = boost::asio;
using asio::ip::tcp;
using Record = std::vector<std::uint8_t>;

// Every record the reader takes from `stream`.
inline std::vector<Record> read_records(std::string_view stream) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket writer(io);
    writer.connect(acceptor.local_endpoint());
    tcp::socket reader = acceptor.accept();
    std::vector<Record> records;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto [error, written] = co_await asio::async_write(
                writer, asio::buffer(stream.data(), stream.size()), asio::as_tuple(asio::use_awaitable));
            (void)error;
            (void)written;
            boost::system::error_code ignored;
            writer.shutdown(tcp::socket::shutdown_send, ignored);
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            quenlatch_nfs::net::BufferedReader buffered(reader);
            Record record;
            while (co_await quenlatch_nfs::net::read_record(buffered, record)) records.push_back(record);
            // The rest stays unread: let the writer finish.
            reader.close();
        },
        asio::detached);
    io.run();
    return records;
}

// The whole records of `stream`, fragment by fragment.
inline std::vector<Record> expected_records(std::string_view stream) {
    std::vector<Record> records;
    Record record;
    for (std::size_t at = 0; stream.size() - at >= 4;) {
        const auto* mark = reinterpret_cast<const std::uint8_t*>(stream.data() + at);
        const std::uint32_t word = (std::uint32_t{mark[0]} << 24) | (std::uint32_t{mark[1]} << 16) |
                                   (std::uint32_t{mark[2]} << 8) | mark[3];
        const std::size_t length = word & 0x7fffffffU;
        if (record.size() + length > quenlatch_nfs::kMaxRecord || stream.size() - at - 4 < length) break;
        record.insert(record.end(), mark + 4, mark + 4 + length);
        at += 4 + length;
        if (word & 0x80000000U) records.push_back(std::exchange(record, {}));
    }
    return records;
}

inline std::optional<std::string> check_records(std::string_view input) {
    const auto read = read_records(input);
    const auto expected = expected_records(input);
    if (read.size() != expected.size())
        return "read " + std::to_string(read.size()) + " records of " + std::to_string(expected.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        if (read[i] != expected[i]) return "record " + std::to_string(i) + " is not its fragments' bytes";
    return std::nullopt;
}

}  // namespace record_fuzz
