#pragma once

// The asynchronous runtime the daemon and its client share: Boost.Asio with
// C++20 coroutines. Operations complete into (error, value) tuples so that no
// exception carries an input/output failure.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quenlatch_daemon {

namespace asio = boost::asio;

template <class T>
using Task = asio::awaitable<T>;

using UnixSocket = asio::local::stream_protocol::socket;
using UnixEndpoint = asio::local::stream_protocol::endpoint;

inline constexpr auto use_nothrow = asio::as_tuple(asio::use_awaitable);

}  // namespace quenlatch_daemon
