#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace olto_app::records {

// A record reader's failure: the JSON reader's description of what broke.
template <class T>
using Read = std::expected<T, std::string>;

inline std::unexpected<std::string> readFailure(std::string message) {
  return std::unexpected(std::move(message));
}

// The readings every record shares. An object's member is looked up by its
// exact key; null counts as absent.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);

Read<std::string> requiredText(const nlohmann::json& object, std::string_view key);
Read<std::optional<std::string>> optionalText(const nlohmann::json& object, std::string_view key);
Read<bool> requiredFlag(const nlohmann::json& object, std::string_view key);
Read<std::optional<bool>> optionalFlag(const nlohmann::json& object, std::string_view key);
// An absent flag reads as false; a present one of another type fails.
Read<bool> flagFalseIfAbsent(const nlohmann::json& object, std::string_view key);
// Any JSON number, integer or not.
Read<double> requiredDouble(const nlohmann::json& object, std::string_view key);
Read<std::optional<double>> optionalDouble(const nlohmann::json& object, std::string_view key);
// A JSON integer only: a fraction or a text fails.
Read<std::optional<std::int64_t>> optionalInteger(const nlohmann::json& object, std::string_view key);
Read<std::int64_t> requiredInteger(const nlohmann::json& object, std::string_view key);
// A JSON integer in the unsigned 64-bit range; no text reading.
Read<std::uint64_t> requiredUnsigned(const nlohmann::json& object, std::string_view key);
Read<std::optional<std::uint64_t>> optionalUnsigned(const nlohmann::json& object, std::string_view key);
// A 64-bit counter given as a JSON integer or as decimal text with an
// optional sign ("-" only before zeros); anything else reads as absent.
std::optional<std::uint64_t> tolerantCounter(const nlohmann::json& object, std::string_view key);
Read<std::optional<std::vector<std::string>>> optionalTextList(const nlohmann::json& object,
                                                               std::string_view key);

// Text with the record's own default when absent or null.
Read<std::string> textOr(const nlohmann::json& object, std::string_view key, std::string_view fallback);
// A flag with the record's own default when absent or null.
Read<bool> flagOr(const nlohmann::json& object, std::string_view key, bool fallback);

// What a reader says of a required key it did not find.
std::string missingKey(std::string_view key);
// What a reader says of a document that is not JSON.
std::string unreadableDocument();
// Parses one JSON document; the reader's description on failure.
Read<nlohmann::json> parseDocument(std::string_view text);
// Fails unless the value is an object.
Read<const nlohmann::json*> requireObject(const nlohmann::json& value, std::string_view what);

// An optional nested record: absent is harmless, present and broken fails.
template <class Record, class Reader>
Read<std::optional<Record>> optionalRecord(const nlohmann::json& object, std::string_view key, Reader reader);
template <class Record, class Reader>
Read<Record> requiredRecord(const nlohmann::json& object, std::string_view key, Reader reader);
// An optional array whose every element the reader must accept.
template <class Record, class Reader>
Read<std::optional<std::vector<Record>>> optionalRecordList(const nlohmann::json& object, std::string_view key,
                                                            Reader reader);

// A one-record reply: the record under "data" of {"ok": …, "data": …},
// else the bare record, else none; the actions that read it never fail on
// its output.
template <class Record, class Reader>
std::optional<Record> decodeSingleReply(std::string_view output, Reader reader) {
  const auto document = parseDocument(output);
  if (!document || !document->is_object()) {
    return std::nullopt;
  }
  if (const auto okFlag = optionalFlag(*document, "ok"); okFlag) {
    if (const nlohmann::json* data = member(*document, "data")) {
      if (auto record = reader(*data)) {
        return std::move(*record);
      }
    }
  }
  auto bare = reader(*document);
  return bare ? std::optional<Record>(std::move(*bare)) : std::nullopt;
}

}  // namespace olto_app::records

// Unwraps a Read or returns its failure from the enclosing reader.
#define OLTO_READ(target, expr)                                       \
  auto OLTO_READ_CAT(olto_read_, __LINE__) = (expr);                  \
  if (!OLTO_READ_CAT(olto_read_, __LINE__))                           \
    return ::olto_app::records::readFailure(                          \
        std::move(OLTO_READ_CAT(olto_read_, __LINE__)).error());      \
  target = std::move(*OLTO_READ_CAT(olto_read_, __LINE__))
#define OLTO_READ_CAT(a, b) OLTO_READ_CAT2(a, b)
#define OLTO_READ_CAT2(a, b) a##b

namespace olto_app::records {

template <class Record, class Reader>
Read<std::optional<Record>> optionalRecord(const nlohmann::json& object, std::string_view key, Reader reader) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) {
    return std::optional<Record>();
  }
  OLTO_READ(Record record, reader(*value));
  return std::optional<Record>(std::move(record));
}

template <class Record, class Reader>
Read<Record> requiredRecord(const nlohmann::json& object, std::string_view key, Reader reader) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) {
    return readFailure("missing key \"" + std::string(key) + "\"");
  }
  return reader(*value);
}

template <class Record, class Reader>
Read<std::optional<std::vector<Record>>> optionalRecordList(const nlohmann::json& object, std::string_view key,
                                                            Reader reader) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) {
    return std::optional<std::vector<Record>>();
  }
  if (!value->is_array()) {
    return readFailure("type mismatch at \"" + std::string(key) + "\": expected array, found " +
                       std::string(value->type_name()));
  }
  std::vector<Record> records;
  for (const auto& element : *value) {
    OLTO_READ(Record record, reader(element));
    records.push_back(std::move(record));
  }
  return std::optional<std::vector<Record>>(std::move(records));
}

}  // namespace olto_app::records
