#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace olto_app::records {

struct SyncNotice {
  std::string text;
  bool error = false;
};

// The notice for what `sync` printed, or none when the reply is unreadable.
std::optional<SyncNotice> syncNotice(std::string_view output);

}  // namespace olto_app::records
