#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/json_fields.hpp"

namespace olto_app::records {

// What `recovery show` prints, and with "--reveal" the new key too. Every
// member is optional; one of another type makes the whole reply unreadable.
struct RecoveryShowResponse {
  std::optional<bool> configured;
  std::optional<std::string> workspace_id;
  std::optional<std::string> kdf;
  std::optional<std::string> fingerprint;
  std::optional<std::string> key_id;
  std::optional<std::string> envelope_path;
  std::optional<std::string> note;
  std::optional<std::string> recovery_key;
  std::optional<std::string> mnemonic_24_words;
  std::optional<std::string> warning;
};

Read<RecoveryShowResponse> readRecoveryShowResponse(const nlohmann::json& value);
Read<RecoveryShowResponse> decodeRecoveryShowResponse(std::string_view output);

// The text member `key` of a reply the strict reader refused: from the
// document when it parses, else from the first `"key": "…"` in the raw bytes.
// A revealed key must reach the user even when the rest of the reply is bad.
std::optional<std::string> textMemberLeniently(std::string_view output, std::string_view key);

// The text of a saved recovery key file; `workspacePath` names the workspace
// when the reply does not.
std::string recoveryKeyFileText(const RecoveryShowResponse& response, std::string_view workspacePath);

// What `account start` prints: the first half of a device sign-in.
struct DeviceStart {
  // A secret: handed to `account finish` on standard input only.
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::int64_t expires_in = 0;
  std::int64_t interval = 0;
};

Read<DeviceStart> decodeDeviceStart(std::string_view output);

// What `release` prints: the newest release and whether it is newer.
struct Release {
  std::string current;
  std::string latest;
  bool update_available = false;
  std::string notes;
  std::string url;
};

Read<Release> decodeRelease(std::string_view output);

}  // namespace olto_app::records
