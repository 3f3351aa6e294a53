/*
 * Reads single members of a parsed JSON object into C++ values, or says in words why it could not.
 * The readers look their key up through `member`, which folds null into absent. The required
 * readers then fail on an absent key, the optional ones return an empty optional, and both fail on
 * a value of the wrong type. tolerantCounter is the exception: it has no failure to report and
 * turns whatever it cannot read into an empty optional. parseDocument and requireObject come
 * before these in a record reader, turning text into a document and checking its shape.
 */
#include "records/json_fields.hpp"

#include <charconv>
#include <limits>

namespace olto_app::records {

namespace {

// For the text "5" under "files" where a number is expected, this gives: type mismatch at "files":
// expected number, found string.
std::string typeMismatch(std::string_view key, std::string_view expected, const nlohmann::json& value) {
  return "type mismatch at \"" + std::string(key) + "\": expected " + std::string(expected) + ", found " +
         value.type_name();
}

// Decimal digits with an optional sign; "-" is accepted only before zeros.
std::optional<std::uint64_t> parseSignedCounterText(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Covers both an empty text and a sign with nothing after it.
  if (text.empty()) {
    return std::nullopt;
  }
  // Every character must be a digit, so "1.5", " 7" and "--5" are refused here, including a second
  // sign after the one removed above.
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // With digits ensured, this catches overflow: 18446744073709551615 is read, and one more is out
  // of range and yields nothing instead of wrapping.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  // "-0" reads as 0, but "-5" has no unsigned value and yields nothing.
  if (negative && value != 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// On a value that is not an object, `find` returns the end, so the key counts as absent. The
// pointer refers into `object` and is valid only while that object lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    return nullptr;
  }
  return &*found;
}

// A null is reported as a missing key, a number as a type mismatch. An empty string is accepted.
Read<std::string> requiredText(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) {
    return readFailure(missingKey(key));
  }
  if (!value->is_string()) {
    return readFailure(typeMismatch(key, "string", *value));
  }
  return value->get<std::string>();
}

Read<std::optional<std::string>> optionalText(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) {
    return std::optional<std::string>();
  }
  if (!value->is_string()) {
    return readFailure(typeMismatch(key, "string", *value));
  }
  return value->get<std::string>();
}

Read<bool> requiredFlag(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) {
    return readFailure(missingKey(key));
  }
  // Only true and false pass; 0, 1 and "true" are type mismatches.
  if (!value->is_boolean()) {
    return readFailure(typeMismatch(key, "boolean", *value));
  }
  return value->get<bool>();
}

Read<std::optional<bool>> optionalFlag(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) {
    return std::optional<bool>();
  }
  if (!value->is_boolean()) {
    return readFailure(typeMismatch(key, "boolean", *value));
  }
  return value->get<bool>();
}

Read<bool> flagFalseIfAbsent(const nlohmann::json& object, std::string_view key) {
  OLTO_READ(const std::optional<bool> flag, optionalFlag(object, key));
  return flag.value_or(false);
}

Read<double> requiredDouble(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) {
    return readFailure(missingKey(key));
  }
  if (!value->is_number()) {
    return readFailure(typeMismatch(key, "number", *value));
  }
  // Integers are converted too, and beyond 2^53 a double can no longer hold each one exactly.
  return value->get<double>();
}

Read<std::optional<double>> optionalDouble(const nlohmann::json& object, std::string_view key) {
  // Presence is checked first, so the missing-key failure of requiredDouble cannot arise and only
  // a wrong type fails.
  if (member(object, key) == nullptr) {
    return std::optional<double>();
  }
  OLTO_READ(const double value, requiredDouble(object, key));
  return std::optional<double>(value);
}

Read<std::optional<std::int64_t>> optionalInteger(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) {
    return std::optional<std::int64_t>();
  }
  // nlohmann stores a parsed integer without a minus sign as unsigned, so ordinary positive values
  // arrive here. The limit must be checked before the cast: 9223372036854775807 fits, and one more
  // is out of range.
  if (value->is_number_unsigned()) {
    const auto unsignedValue = value->get<std::uint64_t>();
    if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return readFailure("number out of range at \"" + std::string(key) + "\"");
    }
    return static_cast<std::int64_t>(unsignedValue);
  }
  // is_number_integer is also true for unsigned values, which is why those are handled above. What
  // passes here is signed and needs no range check. 3.0 is stored as a fraction and fails.
  if (!value->is_number_integer()) {
    return readFailure(typeMismatch(key, "integer", *value));
  }
  return value->get<std::int64_t>();
}

Read<std::int64_t> requiredInteger(const nlohmann::json& object, std::string_view key) {
  OLTO_READ(const std::optional<std::int64_t> number, optionalInteger(object, key));
  if (!number) {
    return readFailure(missingKey(key));
  }
  return *number;
}

Read<std::optional<std::uint64_t>> optionalUnsigned(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) {
    return std::optional<std::uint64_t>();
  }
  if (value->is_number_unsigned()) {
    return value->get<std::uint64_t>();
  }
  // Parsed integers that reach this branch are negative, but a value built in code from a signed
  // integer can be positive and is accepted. -1 is reported as out of range, not as a wrong type.
  if (value->is_number_integer()) {
    const auto signedValue = value->get<std::int64_t>();
    if (signedValue < 0) {
      return readFailure("number out of range at \"" + std::string(key) + "\"");
    }
    return static_cast<std::uint64_t>(signedValue);
  }
  return readFailure(typeMismatch(key, "unsigned integer", *value));
}

Read<std::uint64_t> requiredUnsigned(const nlohmann::json& object, std::string_view key) {
  OLTO_READ(const std::optional<std::uint64_t> value, optionalUnsigned(object, key));
  if (!value) {
    return readFailure(missingKey(key));
  }
  return *value;
}

// 12, "12" and "+12" all read as 12, while -1, 12.0, true and "abc" read as absent. A caller
// cannot tell a malformed counter from a missing one.
std::optional<std::uint64_t> tolerantCounter(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->is_number_unsigned()) {
    return value->get<std::uint64_t>();
  }
  if (value->is_number_integer()) {
    const auto signedValue = value->get<std::int64_t>();
    return signedValue >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(signedValue)) : std::nullopt;
  }
  if (value->is_string()) {
    return parseSignedCounterText(value->get_ref<const std::string&>());
  }
  return std::nullopt;
}

Read<std::optional<std::vector<std::string>>> optionalTextList(const nlohmann::json& object,
                                                               std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) {
    return std::optional<std::vector<std::string>>();
  }
  if (!value->is_array()) {
    return readFailure(typeMismatch(key, "array", *value));
  }
  std::vector<std::string> texts;
  for (const auto& element : *value) {
    if (!element.is_string()) {
      // The message names the type of the offending element, not of the array. A null element
      // fails as well, since null counts as absent only for a member.
      return readFailure(typeMismatch(key, "array of strings", element));
    }
    texts.push_back(element.get<std::string>());
  }
  // An empty array gives a present, empty list, distinct from the empty optional of an absent key.
  return texts;
}

Read<std::string> textOr(const nlohmann::json& object, std::string_view key, std::string_view fallback) {
  OLTO_READ(std::optional<std::string> text, optionalText(object, key));
  // The fallback stands in for an absent or null member only: an empty string is kept, and a wrong
  // type has already failed above.
  return text.value_or(std::string(fallback));
}

Read<bool> flagOr(const nlohmann::json& object, std::string_view key, bool fallback) {
  OLTO_READ(const std::optional<bool> flag, optionalFlag(object, key));
  return flag.value_or(fallback);
}

std::string missingKey(std::string_view key) { return "missing key \"" + std::string(key) + "\""; }

std::string unreadableDocument() { return "The data couldn’t be read because it isn’t in the correct format."; }

Read<nlohmann::json> parseDocument(std::string_view text) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value. The
  // text "null" is valid JSON and passes; requireObject is what rejects it later.
  nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) {
    return readFailure(unreadableDocument());
  }
  return document;
}

// `what` is just the label used in the message. The pointer returned is the address of `value`
// itself, so it must not outlive it.
Read<const nlohmann::json*> requireObject(const nlohmann::json& value, std::string_view what) {
  if (!value.is_object()) {
    return readFailure(typeMismatch(what, "object", value));
  }
  return &value;
}

}  // namespace olto_app::records
