/*
 * Merges the overview's and the status reply's word on the recovery key into a flag and one line
 * of text. The two are settled separately, so a status without `configured` can still name the
 * key.
 */
#include "model/settings/recovery_key_presentation.hpp"

#include "model/support/qt_text.hpp"

namespace olto_app {

RecoveryKeyPresentation presentRecoveryKey(const std::optional<records::RecoveryOverview>& fromOverview,
                                           const std::optional<records::RecoveryShowResponse>& status) {
  RecoveryKeyPresentation shown;
  if (status && status->configured) {
    shown.configured = *status->configured;
  } else if (fromOverview) {
    shown.configured = fromOverview->configured;
  }
  // The first member given names the key, even an empty one (which shows none).
  std::optional<std::string> keyId;
  // A fingerprint "ab" with kdf "x" gives "Key ID: ab · x", whatever key_id says.
  if (status && status->fingerprint) {
    keyId = status->fingerprint;
  } else if (status && status->key_id) {
    keyId = status->key_id;
  } else if (fromOverview) {
    keyId = fromOverview->key_id;
  }
  if (keyId && !keyId->empty()) {
    shown.keyLine = QStringLiteral("Key ID: ") + qText(*keyId);
    // The derivation comes from the status alone, even when the identifier came from the overview.
    if (status && status->kdf) {
      shown.keyLine += QStringLiteral(" · ") + qText(*status->kdf);
    }
  }
  return shown;
}

}  // namespace olto_app
