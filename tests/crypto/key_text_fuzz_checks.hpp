#pragma once

// What every key text a user may type or be handed must satisfy, shared by
// the libFuzzer target and the replay of its corpus. An input's first line
// names the reader, the rest is the text: "passphrase" a passphrase key
// file, "record" the key record sealed inside one, "recovery" a recovery key
// as typed (the "qlrk-" form or 24 words) and as a bare BIP-39 phrase,
// "credential" a backup's recovery credential on the next line and the key
// record sealed under it after that. Reading never crashes; whatever opens
// seals again to a text that opens to the same keys; a refusal is of the
// kind and wording the reader promises and never repeats the secret.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/keys/passphrase_key_file.hpp"
#include "crypto/keys/recovery_credential.hpp"
#include "crypto/labels.hpp"
#include "crypto/recovery/bip39.hpp"
#include "crypto/recovery/recovery_key.hpp"
#include "crypto/sealed.hpp"

namespace key_text_fuzz {

using quenlatch_protocol::ErrorKind;
namespace keys = quenlatch_crypto::keys;
namespace recovery = quenlatch_crypto::recovery;

// The passphrase the corpus' well-formed key files were written with.
inline constexpr std::string_view kPassphrase = "correct horse battery staple";

inline bool same_keys(const keys::WorkspaceKeys& one, const keys::WorkspaceKeys& other) {
    return one.kek() == other.kek() && one.digest_key() == other.digest_key();
}

inline std::optional<std::string> check_passphrase_file(std::string_view text) {
    const auto opened = keys::open_passphrase_key_file(text, kPassphrase);
    if (!opened) {
        const auto& error = opened.error();
        const bool argon2 = error.kind() == ErrorKind::Unavailable && error.message().starts_with("Argon2id failed: ");
        if (error.kind() != ErrorKind::Integrity && !argon2)
            return "key file refused with an unexpected error: " + error.to_string();
        return std::nullopt;
    }
    const auto written = keys::passphrase_key_file_text(*opened, kPassphrase);
    if (!written) return "opened keys do not seal again: " + written.error().to_string();
    const auto again = keys::open_passphrase_key_file(*written, kPassphrase);
    if (!again || !same_keys(*again, *opened)) return std::string("sealed again, the file opens to other keys");
    if (keys::open_passphrase_key_file(*written, "another passphrase"))
        return std::string("a key file opened under another passphrase");
    return std::nullopt;
}

// The text sealed as a passphrase file's envelope, as only its writer can.
inline std::optional<std::string> check_key_record(std::string_view text) {
    quenlatch_crypto::Key32 base_key{};
    base_key.fill(7);
    const auto sealed =
        quenlatch_crypto::wrap_secret(quenlatch_crypto::bytes_of(text), base_key, quenlatch_crypto::labels::kUsePassphraseKeyRecord);
    if (!sealed) return "sealing failed: " + sealed.error().to_string();
    const auto opened = keys::open_key_record(*sealed, base_key, quenlatch_crypto::labels::kUsePassphraseKeyRecord,
                                              "invalid passphrase key data");
    if (!opened) {
        if (opened.error().kind() != ErrorKind::Integrity)
            return "key record refused with a non-integrity error: " + opened.error().to_string();
        return std::nullopt;
    }
    const auto again = keys::WorkspaceKeys::from_key_record(opened->seal_key_record(keys::kPassphraseProviderName));
    if (!again || !same_keys(*again, *opened)) return std::string("a key record written again reads otherwise");
    return std::nullopt;
}

// A refusal's text, its numbers left out: one of the reasons the readers give.
inline bool known_refusal(std::string message) {
    std::erase_if(message, [](char c) { return c >= '0' && c <= '9'; });
    constexpr std::string_view kPhrase = "invalid -word recovery phrase: ";
    if (message.starts_with(kPhrase)) message.erase(0, kPhrase.size());
    for (const std::string_view reason :
         {"recovery key cannot be empty", "invalid character in recovery key", "recovery key must encode  bytes, got ",
          "recovery key must start with 'qlrk-' or be a -word recovery phrase", "more than  words", "fewer than  words",
          "word  is not in the English word list", "the checksum word does not match"})
        if (message == reason) return true;
    return false;
}

inline std::optional<std::string> check_recovery_key(std::string_view text) {
    if (const auto key = recovery::RecoveryKey::parse(text)) {
        if (key->text().size() != recovery::kRecoveryKeyTextSize) return std::string("canonical text of the wrong size");
        for (const auto& form : {std::string(key->text()), std::string(key->to_mnemonic().view())}) {
            const auto again = recovery::RecoveryKey::parse(form);
            if (!again || again->bytes() != key->bytes()) return "a written form reads otherwise: " + form;
        }
        if (key->fingerprint().size() != recovery::kFingerprintPrefix.size() + 16)
            return std::string("fingerprint of the wrong size");
    } else if (key.error().kind() != ErrorKind::Invalid || !known_refusal(key.error().message())) {
        return "recovery key refused otherwise than promised: " + key.error().to_string();
    }
    if (const auto entropy = recovery::bip39::decode(text)) {
        if (recovery::bip39::encode(*entropy).view() != text) return std::string("a phrase read is not its own canonical form");
    } else if (!known_refusal(entropy.error())) {
        return "phrase refused otherwise than promised: " + entropy.error();
    }
    return std::nullopt;
}

inline std::optional<std::string> check_credential(std::string_view input) {
    const auto line = input.find('\n');
    const std::string_view credential = input.substr(0, line);
    const std::string_view sealed = line == std::string_view::npos ? std::string_view() : input.substr(line + 1);
    if (const auto opened = keys::recover_workspace_keys(sealed, credential)) {
        const auto again = keys::workspace_keys_from_recovery(*opened, credential);
        if (!again) return "opened keys do not seal again: " + again.error().to_string();
        const auto reopened = keys::recover_workspace_keys(*again, credential);
        if (!reopened || !same_keys(*reopened, *opened)) return std::string("sealed again, the record opens otherwise");
    } else if (opened.error().kind() != ErrorKind::Integrity) {
        return "sealed record refused with a non-integrity error: " + opened.error().to_string();
    }
    // Any credential that seals opens what it sealed, and nothing else does.
    const keys::WorkspaceKeys fixed(quenlatch_crypto::Key32{1, 2, 3}, quenlatch_crypto::Key32{4, 5, 6});
    const auto wrapped = keys::workspace_keys_from_recovery(fixed, credential);
    if (!wrapped) {
        if (wrapped.error().kind() != ErrorKind::Integrity)
            return "credential refused with a non-integrity error: " + wrapped.error().to_string();
        return std::nullopt;
    }
    const auto unwrapped = keys::recover_workspace_keys(*wrapped, credential);
    if (!unwrapped || !same_keys(*unwrapped, fixed)) return std::string("a credential does not open what it sealed");
    const std::string other = keys::recovery_credential();
    if (other != credential && keys::recover_workspace_keys(*wrapped, other))
        return std::string("another credential opened the record");
    return std::nullopt;
}

inline std::optional<std::string> check_key_text(std::string_view input) {
    const auto line = input.find('\n');
    if (line == std::string_view::npos) return std::nullopt;
    const std::string_view reader = input.substr(0, line);
    const std::string_view text = input.substr(line + 1);
    if (reader == "passphrase") return check_passphrase_file(text);
    if (reader == "record") return check_key_record(text);
    if (reader == "recovery") return check_recovery_key(text);
    if (reader == "credential") return check_credential(text);
    return std::nullopt;
}

}  // namespace key_text_fuzz
