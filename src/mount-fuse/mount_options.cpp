/*
 * Splits a comma-separated string and fills a MountOptions that starts from its defaults. Each
 * piece is checked before it is stored, and the first bad one ends the parse with an error that
 * quotes it. An empty string gives the defaults, and a repeated option overrides the earlier one.
 */
#include "mount-fuse/mount_options.hpp"

#include <algorithm>
#include <charconv>
#include <string>

namespace quenlatch_daemon::mount_helper {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

Result<MountOptions> parse_mount_options(std::string_view text) {
    constexpr unsigned kLongestSeconds = 3600;
    constexpr std::size_t kLongestSource = 255;
    MountOptions options;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view option = text.substr(0, comma);
        // After the last option there is no comma, so the rest becomes empty and ends the loop.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        // Doubled, leading or trailing commas are tolerated.
        if (option.empty()) continue;
        const auto invalid = [&] { return fail(ProtocolError::invalid("invalid mount option: " + std::string(option))); };
        constexpr std::string_view kSource = "source=";
        if (option.starts_with(kSource)) {
            // Nothing that FUSE's option syntax or the mount table would have to escape.
            const std::string_view source = option.substr(kSource.size());
            const auto plain = [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view(":._/-").find(c) != std::string_view::npos;
            };
            if (source.empty() || source.size() > kLongestSource || !std::ranges::all_of(source, plain)) return invalid();
            options.source = std::string(source);
            continue;
        }
        constexpr std::string_view kName = "actimeo=";
        if (!option.starts_with(kName)) return invalid();
        const std::string_view value = option.substr(kName.size());
        unsigned seconds = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        // from_chars stops at the first character that is no digit, so "5s" is caught by the end
        // check; "-1" and overflowing numbers come back as errors. 3600 passes, 3601 does not.
        if (value.empty() || error != std::errc{} || end != value.data() + value.size() || seconds > kLongestSeconds)
            return invalid();
        options.attribute_seconds = seconds;
    }
    return options;
}

}  // namespace quenlatch_daemon::mount_helper
