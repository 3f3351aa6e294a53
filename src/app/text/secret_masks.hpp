#pragma once

#include <string>
#include <string_view>

namespace olto_app::text {

// What stands on screen for a secret until the user asks to see it. The
// masks never reveal a secret's length beyond their own limits.

// A recovery key: "qlrk-" and 32 bullets, whatever the key.
std::string recoveryKeyMask();
// A 24-word phrase: a fixed placeholder.
std::string recoveryPhraseMask();
// An archive credential: one bullet per user-perceived character, at least
// 16 and at most 36.
std::string credentialMask(std::string_view credential);

}  // namespace olto_app::text
