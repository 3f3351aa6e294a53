/*
 * Reads a held-back commit and the output of cat from JSON, and interprets the file operations the
 * commit contains. Reading leaves an operation's word and its Base64 text untouched; kind(),
 * content() and the text and binary tests work them out again at each call, so they follow any
 * change to the fields. The decoding path runs from rawData() through the strict Base64 decoder to
 * decodedUTF8(), which adds the UTF-8 check. Failures on that path come back as none.
 */
#include "records/conflict_detail.hpp"


#include <utf8proc.h>

#include "records/ascii_case.hpp"

namespace olto_app::records {

namespace {

// Maps one character to its six-bit value, 0 to 63: 'A' is 0, 'a' is 26, '0' is 52. The padding
// sign gives -1 like other foreign characters, so the decoder must cut off valid padding
// beforehand.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Steps through the bytes one code point at a time. Empty input is valid, and so are zero bytes,
// which are ordinary code points in UTF-8.
bool isUtf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
  const auto size = static_cast<utf8proc_ssize_t>(bytes.size());
  utf8proc_ssize_t offset = 0;
  while (offset < size) {
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(data + offset, size - offset, &codepoint);
    // The library reports invalid input with a negative length; stopping at zero as well keeps the
    // loop from standing still.
    if (length <= 0) {
      return false;
    }
    offset += length;
  }
  return true;
}

Read<ConflictCandidate> readConflictCandidate(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "candidate"));
  ConflictCandidate candidate;
  OLTO_READ(candidate.base_revision, optionalText(*object, "base_revision"));
  OLTO_READ(candidate.operation_id, optionalText(*object, "operation_id"));
  OLTO_READ(candidate.operations,
            optionalRecordList<ConflictCandidateOp>(*object, "operations", readConflictCandidateOp));
  return candidate;
}

}  // namespace

std::optional<std::string> decodeStrictBase64(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::size_t padding = 0;
  // At most two signs count as padding. In "A===" the third one stays in the text and is rejected
  // as a foreign character. The size test protects empty input, which decodes to an empty string.
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text.substr(0, text.size() - padding)) {
    const int value = base64Value(c);
    if (value < 0) {
      return std::nullopt;
    }
    // Old bits shifted out at the top do no harm, because fewer than eight bits are still pending
    // before each step.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    // For "TQ==" the values 19 and 16 give 1232 in twelve bits; shifting right by four leaves 77,
    // the byte 'M', and the four remaining bits are not output.
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return bytes;
}

// No field is required, so an operation without a word is still read and becomes Kind::unknown.
// The bytes are not decoded here: bad Base64 does not fail the read but shows up later in
// content().
Read<ConflictCandidateOp> readConflictCandidateOp(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "operations"));
  ConflictCandidateOp op;
  OLTO_READ(op.op, optionalText(*object, "op"));
  OLTO_READ(op.path, optionalText(*object, "path"));
  OLTO_READ(op.from, optionalText(*object, "from"));
  OLTO_READ(op.to, optionalText(*object, "to"));
  OLTO_READ(op.target, optionalText(*object, "target"));
  OLTO_READ(op.bytes, optionalText(*object, "bytes"));
  OLTO_READ(op.upload_id, optionalText(*object, "upload_id"));
  OLTO_READ(op.mode, readPermissionMode(*object));
  OLTO_READ(op.recursive, optionalFlag(*object, "recursive"));
  return op;
}

Read<ConflictInspectDetail> readConflictInspectDetail(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "data"));
  ConflictInspectDetail detail;
  OLTO_READ(detail.conflict_id, requiredText(*object, "conflict_id"));
  OLTO_READ(detail.operation_id, optionalText(*object, "operation_id"));
  OLTO_READ(detail.actor, optionalRecord<RevisionActor>(*object, "actor", readRevisionActor));
  OLTO_READ(detail.base_revision, optionalText(*object, "base_revision"));
  OLTO_READ(detail.comparison_head, optionalText(*object, "comparison_head"));
  OLTO_READ(detail.reason, requiredText(*object, "reason"));
  OLTO_READ(detail.created_at, requiredText(*object, "created_at"));
  OLTO_READ(detail.candidate, optionalRecord<ConflictCandidate>(*object, "candidate", readConflictCandidate));
  return detail;
}

Read<ConflictDetailEnvelope> readConflictDetailEnvelope(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "conflict"));
  OLTO_READ(ConflictInspectDetail detail,
            requiredRecord<ConflictInspectDetail>(*object, "data", readConflictInspectDetail));
  return ConflictDetailEnvelope{std::move(detail)};
}

Read<CatEnvelope> readCatEnvelope(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "cat"));
  CatEnvelope cat;
  OLTO_READ(cat.entry, optionalRecord<EntryRef>(*object, "entry", readEntryRef));
  OLTO_READ(cat.content, requiredText(*object, "content"));
  return cat;
}

Read<ConflictInspectDetail> decodeInspectedConflict(std::string_view output) {
  OLTO_READ(const nlohmann::json document, parseDocument(output));
  // The bare form must be tried first, and its failure is dropped. If the wrapped form fails too,
  // the caller sees the failure from that second attempt.
  auto bare = readConflictInspectDetail(document);
  if (bare) {
    return bare;
  }
  OLTO_READ(ConflictDetailEnvelope envelope, readConflictDetailEnvelope(document));
  return std::move(envelope.data);
}

Read<CatEnvelope> decodeCat(std::string_view output) {
  OLTO_READ(const nlohmann::json document, parseDocument(output));
  return readCatEnvelope(document);
}

// Ignores letter case. A missing word is treated as empty text and ends as unknown, like a word
// outside this list.
ConflictCandidateOp::Kind ConflictCandidateOp::kind() const {
  const std::string lowered = lowercaseAscii(op.value_or(""));
  if (lowered == "write") return Kind::write;
  if (lowered == "write_upload") return Kind::writeUpload;
  if (lowered == "create_dir") return Kind::createDir;
  if (lowered == "symlink") return Kind::symlink;
  if (lowered == "delete") return Kind::remove;
  if (lowered == "move") return Kind::move;
  return Kind::unknown;
}

std::string ConflictCandidateOp::badge() const {
  switch (kind()) {
    case Kind::write:
      // A write with missing or invalid content also shows as "WRITE", since isBinaryWrite() needs
      // bytes that decode.
      return isBinaryWrite() ? "BINARY" : "WRITE";
    case Kind::writeUpload:
      return "UPLOAD";
    case Kind::createDir:
      return "MKDIR";
    case Kind::symlink:
      return "SYMLINK";
    case Kind::remove:
      return "DELETE";
    case Kind::move:
      return "MOVE";
    case Kind::unknown:
      break;
  }
  // An unknown word is shown itself, so "chmod" becomes "CHMOD"; "OP" stands in when there is
  // none.
  return op ? uppercaseAscii(*op) : "OP";
}

// The destination comes before the source, so a move without a path field yields where the file
// ends up.
std::optional<std::string> ConflictCandidateOp::effectivePath() const {
  if (path) return path;
  if (to) return to;
  return from;
}

// A move shows both ends, with "?" for a missing one: from "a.md" without a destination gives
// "a.md → ?".
std::string ConflictCandidateOp::displayPath() const {
  if (kind() == Kind::move) {
    return from.value_or("?") + " → " + to.value_or("?");
  }
  return effectivePath().value_or("unknown");
}

std::string ConflictCandidateOp::id() const { return op.value_or("op") + "-" + displayPath(); }

// Empty Base64 text counts as present, which keeps writing an empty file distinct from a write
// without content.
ConflictCandidateOp::Content ConflictCandidateOp::content() const {
  if (!bytes) {
    return Content::absent;
  }
  return decodeStrictBase64(*bytes) ? Content::present : Content::invalid;
}

// None covers both missing and invalid bytes; content() tells the two apart.
std::optional<std::string> ConflictCandidateOp::rawData() const {
  return bytes ? decodeStrictBase64(*bytes) : std::nullopt;
}

std::optional<std::string> ConflictCandidateOp::decodedUTF8() const {
  auto data = rawData();
  if (!data || !isUtf8(*data)) {
    return std::nullopt;
  }
  return data;
}

bool ConflictCandidateOp::isTextWrite() const { return kind() == Kind::write && decodedUTF8().has_value(); }

// Not the plain opposite of isTextWrite(): for a write whose content is missing or invalid, both
// are false.
bool ConflictCandidateOp::isBinaryWrite() const {
  return kind() == Kind::write && rawData().has_value() && !decodedUTF8().has_value();
}

}  // namespace olto_app::records
