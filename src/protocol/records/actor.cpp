/*
 * Supplies the fixed texts for the default actor and the authority modes.
 */
#include "protocol/records/actor.hpp"

namespace quenlatch_protocol {

std::string_view default_actor() { return "default-agent"; }

std::string_view display_name(Authority authority) {
    static constexpr std::array<std::string_view, 3> kNames = {"Local", "Fenced", "Remote"};
    // The names follow the enum's order: Fenced is 1 and gives the second.
    return kNames[static_cast<std::size_t>(authority)];
}

}  // namespace quenlatch_protocol
