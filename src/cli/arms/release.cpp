/*
 * Asks for the latest release and prints it beside this client's own version, with a flag telling
 * whether it is newer. Versions are split into lists of numbers for the comparison, and one that
 * does not parse never counts as an update.
 */
#include "cli/arms/hosted_arms.hpp"
#include "cli/run/output.hpp"
#include "hosted/account/release_feed.hpp"
#include "hosted/endpoints.hpp"
#include "protocol/json/codec.hpp"

namespace olto_drive {

std::optional<std::vector<std::uint64_t>> version_parts(std::string_view version) {
    while (version.starts_with('v')) version.remove_prefix(1);
    if (version.empty()) return std::nullopt;
    std::vector<std::uint64_t> parts;
    for (;;) {
        const auto dot = version.find('.');
        auto number = quenlatch_protocol::json::parse_u64(version.substr(0, dot));
        if (!number) return std::nullopt;
        parts.push_back(*number);
        if (dot == std::string_view::npos) return parts;
        version.remove_prefix(dot + 1);
    }
}

bool newer_version(std::string_view latest) {
    const auto offered = version_parts(latest);
    const auto own = version_parts(quenlatch_daemon::kClientVersion);
    // Lists compare number by number, so 1.10 is newer than 1.9, which a text comparison would get
    // wrong. When one list is the start of the other, the longer is greater: 1.2.0 counts as newer
    // than 1.2.
    return offered && own && *offered > *own;
}

ArmResult run_release(RunContext&, cli::Commands::Release) {
    auto release = quenlatch_daemon::account::latest_release();
    if (!release) return quenlatch_protocol::fail(shown(release.error()));
    return print_object({{"current", quenlatch_daemon::kClientVersion},
                         {"latest", release->version},
                         {"notes", release->notes},
                         {"update_available", newer_version(release->version)},
                         {"url", release->url}});
}

}  // namespace olto_drive
