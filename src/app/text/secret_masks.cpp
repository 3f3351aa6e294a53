/*
 * Builds the bullet placeholders shown instead of secrets; only the credential's mask looks at its
 * secret, and it takes nothing but a character count.
 */
#include "text/secret_masks.hpp"

#include <algorithm>

#include "text/graphemes.hpp"

namespace olto_app::text {

namespace {

constexpr std::string_view kBullet = "\u2022";

std::string bullets(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kBullet;
  }
  return text;
}

}  // namespace

std::string recoveryKeyMask() { return "qlrk-" + bullets(32); }

std::string recoveryPhraseMask() {
  return "\u2022\u2022\u2022\u2022 \u2022\u2022\u2022\u2022 \u2022\u2022\u2022\u2022 \u2022\u2022\u2022\u2022 "
         "\u2022\u2022\u2022\u2022 \u2022\u2022\u2022\u2022 (click Show Plaintext to view)";
}

std::string credentialMask(std::string_view credential) {
  // 10 characters show 16 bullets, 20 show 20, and 50 show 36.
  return bullets(std::clamp<std::size_t>(graphemeCount(credential), 16, 36));
}

}  // namespace olto_app::text
