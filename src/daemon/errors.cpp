/*
 * Converts errno values, Boost and standard error codes and JSON failures into ProtocolError,
 * choosing the errno path by the code's category.
 */
#include "daemon/errors.hpp"

namespace quenlatch_daemon::ipc {

ProtocolError errno_error(int error_number) { return quenlatch_protocol::from_errno(error_number, ""); }

ProtocolError io_error(const boost::system::error_code& error) {
    // Only in these two categories is the value an errno; others, such as Asio's end of file,
    // number their codes themselves, so their message is used.
    if (error.category() == boost::system::system_category() || error.category() == boost::system::generic_category())
        return errno_error(error.value());
    return ProtocolError::unavailable(error.message());
}

ProtocolError io_error(const std::error_code& error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return errno_error(error.value());
    return ProtocolError::unavailable(error.message());
}

ProtocolError json_error(const ProtocolError& json_failure) { return ProtocolError::internal(json_failure.message()); }

}  // namespace quenlatch_daemon::ipc
