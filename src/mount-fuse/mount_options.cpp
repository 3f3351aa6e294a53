#include "mount-fuse/mount_options.hpp"

#include <charconv>
#include <string>

namespace quenlatch_daemon::nfs::mount_helper {

namespace {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

Result<unsigned> number(std::string_view option, std::string_view value, unsigned largest) {
    unsigned parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (error != std::errc{} || end != value.data() + value.size() || value.empty() || parsed > largest)
        return fail(ProtocolError::invalid("invalid mount option: " + std::string(option)));
    return parsed;
}

}  // namespace

Result<MountOptions> parse_mount_options(std::string_view text) {
    MountOptions options;
    unsigned tenths = 10;
    unsigned retrans = 2;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view option = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (option.empty()) continue;
        const std::size_t equals = option.find('=');
        const std::string_view name = option.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view{} : option.substr(equals + 1);
        if (name == "port" || name == "mountport") {
            QL_TRY(const unsigned port, number(option, value, 65535));
            (name == "port" ? options.nfs_port : options.mount_port) = static_cast<std::uint16_t>(port);
        } else if (name == "actimeo") {
            QL_TRY(const unsigned seconds, number(option, value, 3600));
            options.attribute_seconds = seconds;
        } else if (name == "timeo") {
            QL_TRY(tenths, number(option, value, 6000));
        } else if (name == "retrans") {
            QL_TRY(retrans, number(option, value, 10));
        } else if (name == "vers") {
            if (value != "3") return fail(ProtocolError::invalid("invalid mount option: " + std::string(option)));
        } else if (option != "tcp" && option != "nolocks" && option != "locallocks" && option != "soft") {
            return fail(ProtocolError::invalid("invalid mount option: " + std::string(option)));
        }
    }
    if (options.nfs_port == 0 || options.mount_port == 0)
        return fail(ProtocolError::invalid("mount options need port and mountport"));
    options.call_timeout_ms = static_cast<int>(tenths * 100 * (retrans + 1));
    return options;
}

}  // namespace quenlatch_daemon::nfs::mount_helper
