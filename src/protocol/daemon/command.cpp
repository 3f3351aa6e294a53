/*
 * Joins the Command type to the JSON codec and holds its reader instantiations.
 */
#include "protocol/daemon/command.hpp"

#include <type_traits>
#include <variant>

namespace quenlatch_protocol {

void write_command(std::string& out, const Command& command) { json::append_compact(out, command); }

Result<Command> read_command(std::string_view frame) { return json::from_text<Command>(frame); }

std::string_view command_name(const Command& command) {
    // The cast hands visit the std::variant base; the tag comes from the Schema of the type
    // currently held.
    return std::visit([](const auto& c) { return json::Schema<std::decay_t<decltype(c)>>::tag; },
                      static_cast<const Command::variant&>(command));
}

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {
// These match the extern template declarations in the header.
template Result<Command> from_text<Command>(std::string_view);
template Result<Command> from_value<Command>(const nlohmann::json&);
}  // namespace quenlatch_protocol::json
