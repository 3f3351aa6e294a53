/*
 * Gives each keyed computation its own constant string, so that one key used for two purposes does
 * not produce interchangeable results. The compile-time checks below pin the length of each string
 * and require all of them to differ, so a slip stops the build instead of surfacing as data that
 * no longer opens. Adding a label takes three steps: the constant, its length assertion and its
 * entry in kAll.
 */
#pragma once

// Every fixed label, purpose, salt and prefix mixed into the keys, digests,
// nonces and MACs of this library. Their values are frozen: changing one makes
// every stored key record, sealed record and manifest unreadable.

#include <array>
#include <cstdint>
#include <string_view>

namespace quenlatch_crypto::labels {

using namespace std::string_view_literals;

// Workspace keys.
inline constexpr std::string_view kContentId = "quenlatch.keys.content-id.v01\0"sv;
// The closing NUL is part of the label and marks where it ends, since key_check feeds the purpose
// in straight after it. With the default purpose the MAC covers 23 + 9 + 8 = 40 bytes.
inline constexpr std::string_view kKeyCheck = "quenlatch.keys.check.1\0"sv;
inline constexpr std::string_view kKeyCheckPurpose = "workspace"sv;
// Hashed as eight big-endian bytes, seven zeros and a 1. It is separate from the record's
// format_version, which is also 1: raising this one changes the computed check, so stored records
// would fail theirs.
inline constexpr std::uint64_t kKeyCheckVersion = 1;

// Sealed records: the derivation of the sealing key, then one use label per use.
inline constexpr std::string_view kSealingKey = "quenlatch.sealed-record.key.v001\0"sv;
// Used both to seal and to open the passphrase key file; the two calls have to name the same
// label.
inline constexpr std::string_view kUsePassphraseKeyRecord = "ql.seal.passphrase.v1"sv;
// Plays the same part for records sealed under a recovery credential. Its own label keeps that use
// apart from the passphrase file, though both seal the same kind of record.
inline constexpr std::string_view kUseRecoveryCredentialKeyRecord = "ql.seal.recovery.1"sv;
inline constexpr std::string_view kUseRecoveryEnvelope = "ql.seal.recovery-env1"sv;
inline constexpr std::string_view kUseConflictCandidate = "ql.seal.conflict.1"sv;
inline constexpr std::string_view kUseStagedCandidate = "ql.seal.staged.1"sv;
inline constexpr std::string_view kUseUploadPart = "ql.seal.upload-part.1"sv;
inline constexpr std::string_view kUseLocalBlob = "ql.seal.local-blob"sv;
inline constexpr std::string_view kUseObjectStoreCredentials = "ql.seal.object-store.v1"sv;
inline constexpr std::string_view kUseBackupPayload = "ql.seal.backup1"sv;
inline constexpr std::string_view kUseHostedManifest = "ql.seal.hosted-manifest"sv;

// Content envelope.
inline constexpr std::string_view kEnvelopeSalt = "quenlatch.envelope.kdf"sv;
// This and the next label are bare words without the library's prefix, so a new label is more
// likely to collide with them; all_distinct would report it.
inline constexpr std::string_view kManifestKey = "manifest"sv;
inline constexpr std::string_view kExtentKey = "extent"sv;
inline constexpr std::string_view kWrap = "quenlatch.dek-wrap.v1"sv;
inline constexpr std::string_view kWrapNonce = "quenlatch.wrap-nonce.v1\0"sv;
inline constexpr std::string_view kManifestTag = "quenlatch.envelope.manifest-tag.v01\0"sv;
inline constexpr std::string_view kExtentNoncePrefix = "qlx1"sv;

// Recovery keys and the recovery envelope.
inline constexpr std::string_view kRecoveryFingerprint = "quenlatch.recovery.fingerprint.v1\0"sv;
inline constexpr std::string_view kRecoveryWrapSalt = "quenlatch.recovery.wrap.v1"sv;
inline constexpr std::string_view kRecoveryWrapInfoPrefix = "ql.recovery.ws:"sv;
inline constexpr std::string_view kRecoveryWorkspaceSalt = "quenlatch.recovery.workspace-salt.v1\0"sv;
inline constexpr std::string_view kRecoveryKeysSalt = "quenlatch.recovery.workspace-keys.v1"sv;
inline constexpr std::string_view kRecoveryKekInfo = "quenlatch.recovery.kek.v01"sv;
inline constexpr std::string_view kRecoveryDigestKeyInfo = "quenlatch.recovery.digest-key.v01"sv;

// Lengths are part of the format.
static_assert(kContentId.size() == 30 && kContentId.back() == '\0');
// Checks the last byte as well as the size, because the NUL is easily lost: without the sv suffix
// a string_view built from the literal stops at the NUL and has 22 characters, not 23.
static_assert(kKeyCheck.size() == 23 && kKeyCheck.back() == '\0');
static_assert(kKeyCheckPurpose.size() == 9);
static_assert(kSealingKey.size() == 33 && kSealingKey.back() == '\0');
static_assert(kUsePassphraseKeyRecord.size() == 21);
static_assert(kUseRecoveryCredentialKeyRecord.size() == 18);
static_assert(kUseRecoveryEnvelope.size() == 21);
static_assert(kUseConflictCandidate.size() == 18);
static_assert(kUseStagedCandidate.size() == 16);
static_assert(kUseUploadPart.size() == 21);
static_assert(kUseLocalBlob.size() == 18);
static_assert(kUseObjectStoreCredentials.size() == 23);
static_assert(kUseBackupPayload.size() == 15);
static_assert(kUseHostedManifest.size() == 23);
static_assert(kEnvelopeSalt.size() == 22);
static_assert(kManifestKey.size() == 8);
static_assert(kExtentKey.size() == 6);
static_assert(kWrap.size() == 21);
static_assert(kWrapNonce.size() == 24 && kWrapNonce.back() == '\0');
static_assert(kManifestTag.size() == 36 && kManifestTag.back() == '\0');
static_assert(kExtentNoncePrefix.size() == 4);
static_assert(kRecoveryFingerprint.size() == 34 && kRecoveryFingerprint.back() == '\0');
static_assert(kRecoveryWrapSalt.size() == 26);
static_assert(kRecoveryWrapInfoPrefix.size() == 15);
static_assert(kRecoveryWorkspaceSalt.size() == 37 && kRecoveryWorkspaceSalt.back() == '\0');
static_assert(kRecoveryKeysSalt.size() == 36);
static_assert(kRecoveryKekInfo.size() == 26);
static_assert(kRecoveryDigestKeyInfo.size() == 33);

// The element type and count are deduced from the list, so the integer kKeyCheckVersion cannot be
// an entry. A label left out is not compared with the others.
inline constexpr std::array kAll = {
    kContentId,          kKeyCheck,         kKeyCheckPurpose,     kSealingKey,
    kUsePassphraseKeyRecord, kUseRecoveryCredentialKeyRecord, kUseRecoveryEnvelope, kUseConflictCandidate,
    kUseStagedCandidate, kUseUploadPart,    kUseLocalBlob,        kUseObjectStoreCredentials,
    kUseBackupPayload,   kUseHostedManifest, kEnvelopeSalt,       kManifestKey,
    kExtentKey,          kWrap,             kWrapNonce,           kManifestTag,
    kExtentNoncePrefix,  kRecoveryFingerprint, kRecoveryWrapSalt, kRecoveryWrapInfoPrefix,
    kRecoveryWorkspaceSalt, kRecoveryKeysSalt, kRecoveryKekInfo, kRecoveryDigestKeyInfo,
};

// Compares each pair once by starting j after i: 28 labels make 28 * 27 / 2 = 378 comparisons.
// Whole strings are compared, NUL included, so one label may be the beginning of another and still
// count as distinct.
constexpr bool all_distinct() {
    for (std::size_t i = 0; i < kAll.size(); ++i)
        for (std::size_t j = i + 1; j < kAll.size(); ++j)
            if (kAll[i] == kAll[j]) return false;
    return true;
}
// Evaluated by the compiler, so it costs nothing at run time.
static_assert(all_distinct(), "every label differs from every other");

}  // namespace quenlatch_crypto::labels
