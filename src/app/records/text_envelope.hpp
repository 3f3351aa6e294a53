#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace olto_app::records {

// A plain-text reply: {"data": "…"}; any other reply gives none.
std::optional<std::string> textReply(std::string_view output);

}  // namespace olto_app::records
