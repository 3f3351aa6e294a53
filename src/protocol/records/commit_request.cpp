/*
 * Turns a patch step into the list of paths it names.
 */
#include "protocol/records/commit_request.hpp"

#include <type_traits>

namespace quenlatch_protocol {

std::vector<std::string_view> Operation::paths() const {
    return std::visit(
        [](const auto& step) -> std::vector<std::string_view> {
            // Move has no `path`, so a plain `if` would not compile; `if constexpr` drops the
            // unused branch for each type.
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(step)>, op::Move>) return {step.from, step.to};
            else return {step.path};
        },
        *this);
}

}  // namespace quenlatch_protocol
