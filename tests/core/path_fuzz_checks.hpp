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
    // The limits measure the text given: a canonical form that grew past them
    // under normalisation is refused as a new input, but is its own form.
    const auto again = quenlatch_core::path::canonical_path(*canonical);
    if (!again && again.error().message() != "path component exceeds 255 bytes" &&
        again.error().message() != "path exceeds 4096 bytes")
        return "canonical path refused on a second pass: " + again.error().to_string();
    if (again && *again != *canonical) return "canonical path is not its own canonical form: " + *canonical;
    if (!again && *canonical == input) return "an accepted input refused on a second pass: " + again.error().to_string();
    const auto stored = quenlatch_core::path::canonical_path_of_stored(*canonical);
    if (!stored) return "canonical path refused as a stored path: " + stored.error().to_string();
    if (*stored != *canonical) return "canonical path is not its own stored form: " + *canonical;
    return std::nullopt;
}

}  // namespace path_fuzz
