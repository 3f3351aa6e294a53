#pragma once

// The daemon's conversions of underlying failures into ProtocolError, one
// place each: input/output failures become Unavailable with the system's
// text, JSON failures Internal with the reader's or writer's text.

#include <system_error>

#include <boost/system/error_code.hpp>

#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace ipc {

ProtocolError io_error(const boost::system::error_code& error);
ProtocolError io_error(const std::error_code& error);
// From an errno value: "<strerror> (os error N)".
ProtocolError errno_error(int error_number);
// A JSON reading or writing failure of the toolkit, as kind Internal with its
// message (which carries " at line N column M" when read from text).
ProtocolError json_error(const ProtocolError& json_failure);

}  // namespace ipc

using ipc::io_error;

}  // namespace quenlatch_daemon
