#pragma once

// What every input must satisfy at the command-line grammar, shared by the
// libFuzzer target and the replay of its corpus: the input's lines are the
// arguments; parsing never crashes, and a command line it does not accept
// ends with help or version text (status 0) or a usage error (status 2)
// that says something.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/grammar/command_line.hpp"

namespace grammar_fuzz {

inline std::optional<std::string> check_command_line(std::string_view input) {
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start <= input.size() && !input.empty()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        arguments.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    const olto_drive::cli::Environment no_variables = [](const std::string&) { return std::optional<std::string>(); };
    const auto parsed = olto_drive::cli::parse_command_line(arguments, no_variables);
    if (parsed) return std::nullopt;
    if (parsed.error().status != 0 && parsed.error().status != 2)
        return "early exit with status " + std::to_string(parsed.error().status);
    if (parsed.error().text.empty()) return std::string("early exit without text");
    return std::nullopt;
}

}  // namespace grammar_fuzz
