#include "mount-fuse/mount_options.hpp"

#include <charconv>
#include <string>

namespace quenlatch_daemon::mount_helper {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

Result<MountOptions> parse_mount_options(std::string_view text) {
    constexpr unsigned kLongestSeconds = 3600;
    MountOptions options;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view option = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (option.empty()) continue;
        const auto invalid = [&] { return fail(ProtocolError::invalid("invalid mount option: " + std::string(option))); };
        constexpr std::string_view kName = "actimeo=";
        if (!option.starts_with(kName)) return invalid();
        const std::string_view value = option.substr(kName.size());
        unsigned seconds = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (value.empty() || error != std::errc{} || end != value.data() + value.size() || seconds > kLongestSeconds)
            return invalid();
        options.attribute_seconds = seconds;
    }
    return options;
}

}  // namespace quenlatch_daemon::mount_helper
