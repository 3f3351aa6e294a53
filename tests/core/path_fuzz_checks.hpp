#pragma once

// What every input must satisfy at the workspace path check, shared by the
// libFuzzer target and the replay of its corpus: no crash, refusals are
// Invalid, and a canonical path is UTF-8 and its own canonical form.

#include <optional>
#include <string>
#include <string_view>

#include "core/path.hpp"
#include "protocol/utf8.hpp"

namespace path_fuzz {

inline std::optional<std::string> check_canonical_path(std::string_view input) {
    const auto canonical = quenlatch_core::path::canonical_path(input);
    if (!canonical) {
        if (canonical.error().kind() != quenlatch_protocol::ErrorKind::Invalid)
            return "refused with another kind than Invalid: " + canonical.error().to_string();
        return std::nullopt;
    }
    if (!quenlatch_protocol::utf8::is_valid(*canonical)) return std::string("canonical path is not UTF-8");
    const auto again = quenlatch_core::path::canonical_path(*canonical);
    if (!again) return "canonical path refused on a second pass: " + again.error().to_string();
    if (*again != *canonical) return "canonical path is not its own canonical form: " + *canonical;
    return std::nullopt;
}

}  // namespace path_fuzz
