/*
 * Rewrites one fixed form of conflict reason around the path it holds and copies other reasons
 * through.
 */
#include "text/conflict_reason.hpp"

namespace olto_app::text {

namespace {

constexpr std::string_view kTouchedPrefix = "touched binding ";
constexpr std::string_view kTouchedSuffix = " changed since base revision";

}  // namespace

std::string conflictReasonText(std::string_view reason) {
  // The strict size test demands a path of at least one byte and keeps prefix and suffix from
  // overlapping.
  if (reason.size() > kTouchedPrefix.size() + kTouchedSuffix.size() && reason.starts_with(kTouchedPrefix) &&
      reason.ends_with(kTouchedSuffix)) {
    const std::string_view path =
        reason.substr(kTouchedPrefix.size(), reason.size() - kTouchedPrefix.size() - kTouchedSuffix.size());
    return std::string(path) + " changed in the drive after the agent started its edit";
  }
  return std::string(reason);
}

}  // namespace olto_app::text
