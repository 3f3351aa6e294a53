/*
 * Splits the listener's text into host and port, checking only the port: decimal digits after at
 * most one plus sign, up to 65535.
 */
#include "nfs-server/net/address.hpp"

namespace quenlatch_nfs::net {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

quenlatch_protocol::Result<std::pair<std::string, std::uint16_t>> parse_address(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return fail(ProtocolError::unavailable("IP Address must be of form ip:port"));
    std::string_view port_text = text.substr(colon + 1);
    if (port_text.starts_with('+')) port_text.remove_prefix(1);
    const auto out_of_range = [] { return fail(ProtocolError::unavailable("Port not in range 0..=65535")); };
    if (port_text.empty()) return out_of_range();
    std::uint32_t port = 0;
    for (char c : port_text) {
        if (c < '0' || c > '9') return out_of_range();
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit prevents overflow however long the text is: the value is at
        // most 65535 before a step, so at most 655359 after it.
        if (port > 65535) return out_of_range();
    }
    return std::pair{std::string(text.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

}  // namespace quenlatch_nfs::net
