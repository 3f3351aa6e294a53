/*
 * Turns the recovery, device sign-in and release replies into records, and words the text of a
 * recovery key file. The decoders parse the output, require an object at its root and read it
 * member by member, so a bad member fails the whole reply. textMemberLeniently works apart from
 * them: it takes the same raw output and looks for a single text member, and needs no record to
 * have been read.
 */
#include "records/secret_replies.hpp"

namespace olto_app::records {

namespace {

// The JSON string literal that starts at `text`'s beginning, decoded.
std::optional<std::string> leadingStringLiteral(std::string_view text) {
  if (text.empty() || text.front() != '"') {
    return std::nullopt;
  }
  for (std::size_t at = 1; at < text.size(); ++at) {
    // Steps over the escaped character so that an escaped quote does not end the literal. In
    // "a\"b" the quote at index 3 is skipped and the one at index 5 ends it.
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '"') {
      // The slice with both its quotes is a JSON document of its own, so the parser decodes the
      // escapes and refuses malformed ones.
      const auto literal = parseDocument(text.substr(0, at + 1));
      if (!literal || !literal->is_string()) {
        return std::nullopt;
      }
      return literal->get<std::string>();
    }
  }
  // The text ended before a closing quote; a literal that was cut off is not returned in part.
  return std::nullopt;
}

std::string_view withoutLeadingSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r')) {
    text.remove_prefix(1);
  }
  return text;
}

}  // namespace

Read<RecoveryShowResponse> readRecoveryShowResponse(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "recovery"));
  RecoveryShowResponse response;
  OLTO_READ(response.configured, optionalFlag(*object, "configured"));
  OLTO_READ(response.workspace_id, optionalText(*object, "workspace_id"));
  OLTO_READ(response.kdf, optionalText(*object, "kdf"));
  OLTO_READ(response.fingerprint, optionalText(*object, "fingerprint"));
  OLTO_READ(response.key_id, optionalText(*object, "key_id"));
  OLTO_READ(response.envelope_path, optionalText(*object, "envelope_path"));
  OLTO_READ(response.note, optionalText(*object, "note"));
  OLTO_READ(response.recovery_key, optionalText(*object, "recovery_key"));
  OLTO_READ(response.mnemonic_24_words, optionalText(*object, "mnemonic_24_words"));
  OLTO_READ(response.warning, optionalText(*object, "warning"));
  return response;
}

Read<RecoveryShowResponse> decodeRecoveryShowResponse(std::string_view output) {
  OLTO_READ(const nlohmann::json document, parseDocument(output));
  return readRecoveryShowResponse(document);
}

std::optional<std::string> textMemberLeniently(std::string_view output, std::string_view key) {
  // Output that parses but has no such text at its root also goes on to the raw search below,
  // which can find the member at any depth.
  if (const auto document = parseDocument(output); document && document->is_object()) {
    const nlohmann::json* value = member(*document, key);
    if (value != nullptr && value->is_string()) {
      return value->get<std::string>();
    }
  }
  const std::string quoted = "\"" + std::string(key) + "\"";
  // Tries each place where the quoted key occurs, since it may also be a value: in
  // {"a":"key","key":"v"} the first "key" has no colon after it and is passed over. A key whose
  // value is not a string is passed over too.
  for (std::size_t at = output.find(quoted); at != std::string_view::npos; at = output.find(quoted, at + 1)) {
    std::string_view rest = withoutLeadingSpace(output.substr(at + quoted.size()));
    if (rest.empty() || rest.front() != ':') {
      continue;
    }
    if (auto text = leadingStringLiteral(withoutLeadingSpace(rest.substr(1)))) {
      return text;
    }
  }
  return std::nullopt;
}

std::string recoveryKeyFileText(const RecoveryShowResponse& response, std::string_view workspacePath) {
  std::string text = "Olto Drive Zero-Knowledge Recovery Key\n";
  // Only an absent id falls back to the path; an id that is present but empty is written as it is.
  text += "Workspace: " + (response.workspace_id ? *response.workspace_id : std::string(workspacePath)) + "\n";
  // A reply without a recovery key still yields a text, with nothing after "Key: ", so a caller
  // has to check `recovery_key` before saving the result.
  text += "Key: " + response.recovery_key.value_or("") + "\n";
  if (response.mnemonic_24_words) {
    text += "24-Word Phrase: " + *response.mnemonic_24_words + "\n";
  }
  return text;
}

Read<DeviceStart> decodeDeviceStart(std::string_view output) {
  OLTO_READ(const nlohmann::json document, parseDocument(output));
  // Points into `document`, which therefore has to stay alive until the last member is read.
  OLTO_READ(const nlohmann::json* object, requireObject(document, "device start"));
  DeviceStart start;
  OLTO_READ(start.device_code, requiredText(*object, "device_code"));
  OLTO_READ(start.user_code, requiredText(*object, "user_code"));
  OLTO_READ(start.verification_uri, requiredText(*object, "verification_uri"));
  // Both numbers are required, so the record's zero defaults do not stand in for a missing one.
  OLTO_READ(start.expires_in, requiredInteger(*object, "expires_in"));
  OLTO_READ(start.interval, requiredInteger(*object, "interval"));
  return start;
}

Read<Release> decodeRelease(std::string_view output) {
  OLTO_READ(const nlohmann::json document, parseDocument(output));
  OLTO_READ(const nlohmann::json* object, requireObject(document, "release"));
  Release release;
  OLTO_READ(release.current, requiredText(*object, "current"));
  OLTO_READ(release.latest, requiredText(*object, "latest"));
  // Taken from the reply as given; the two version texts are not compared here.
  OLTO_READ(release.update_available, requiredFlag(*object, "update_available"));
  OLTO_READ(release.notes, requiredText(*object, "notes"));
  OLTO_READ(release.url, requiredText(*object, "url"));
  return release;
}

}  // namespace olto_app::records
