/*
 * Carries failures as values: a ProtocolError pairs a kind with a message, and a Result holds
 * either a value or such an error. Failing code returns fail(...), and callers hand the error
 * upwards with QL_TRY, which moves the value into its target on success, or with QL_CHECK, which
 * ignores the value. Both macros return from the enclosing function, so that function must itself
 * return a type that std::unexpected<ProtocolError> converts to, such as a Result. QL_TRY expands
 * to several statements and therefore needs braces when it is the body of an `if`.
 */
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace quenlatch_protocol {

// The numbering is part of the wire contract: kinds index the code table.
enum class ErrorKind : std::uint8_t { Invalid, Permission, NotFound, Conflict, Integrity, Unavailable, Internal };

class ProtocolError {
public:
    ProtocolError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    // The braced returns of these factories need the two-argument constructor to stay
    // non-explicit.
    static ProtocolError invalid(std::string message) { return {ErrorKind::Invalid, std::move(message)}; }
    static ProtocolError permission(std::string message) { return {ErrorKind::Permission, std::move(message)}; }
    static ProtocolError not_found(std::string message) { return {ErrorKind::NotFound, std::move(message)}; }
    static ProtocolError conflict(std::string message) { return {ErrorKind::Conflict, std::move(message)}; }
    static ProtocolError integrity(std::string message) { return {ErrorKind::Integrity, std::move(message)}; }
    static ProtocolError unavailable(std::string message) { return {ErrorKind::Unavailable, std::move(message)}; }
    static ProtocolError internal(std::string message) { return {ErrorKind::Internal, std::move(message)}; }

    ErrorKind kind() const { return kind_; }
    const std::string& message() const { return message_; }

    // "invalid request: {message}" and so on: what a user reads.
    std::string to_string() const;
    // `NotFound("abc")`, or the multi-line alternate form.
    std::string debug(bool alternate = false) const;
    std::string_view code() const;

    bool operator==(const ProtocolError&) const = default;

private:
    ErrorKind kind_;
    std::string message_;
};

// A kind's value is its index: NotFound is 2 and gives "not_found". A new kind needs a text at the
// same place in all three tables; a larger size without one leaves an empty view, not a compile
// error.
inline constexpr std::array<std::string_view, 7> kErrorCodes = {
    "invalid_request", "permission_denied", "not_found", "conflict", "integrity_error", "unavailable", "internal_error",
};
// Each prefix ends in a colon and a space, so a message can follow directly.
inline constexpr std::array<std::string_view, 7> kErrorPrefixes = {
    "invalid request: ",   "permission denied: ",          "not found: ",       "conflict: ",
    "integrity check failed: ", "workspace is unavailable: ", "internal error: ",
};
inline constexpr std::array<std::string_view, 7> kErrorKindNames = {
    "Invalid", "Permission", "NotFound", "Conflict", "Integrity", "Unavailable", "Internal",
};

template <class T>
using Result = std::expected<T, ProtocolError>;

// The result names no value type, so one call fits a Result of any T.
inline std::unexpected<ProtocolError> fail(ProtocolError error) { return std::unexpected(std::move(error)); }

// Conversions of underlying failures, one place each.
ProtocolError from_errno(int error_number, std::string_view context);

}  // namespace quenlatch_protocol

// Unwraps a Result or returns its error from the enclosing function.
#define QL_TRY(target, expr)                                             \
    auto QL_TRY_CAT(ql_try_, __LINE__) = (expr);                         \
    if (!QL_TRY_CAT(ql_try_, __LINE__)) [[unlikely]]                     \
        return std::unexpected(std::move(QL_TRY_CAT(ql_try_, __LINE__)).error()); \
    target = std::move(*QL_TRY_CAT(ql_try_, __LINE__))

// For Result<void> and results whose value is not needed.
#define QL_CHECK(expr)                                                       \
    do {                                                                     \
        if (auto ql_check_result = (expr); !ql_check_result) [[unlikely]]    \
            return std::unexpected(std::move(ql_check_result).error());      \
    } while (false)

// The extra step lets __LINE__ become its number before ## pastes it, as in ql_try_70. Pasted
// directly, each QL_TRY in a scope would declare the same name.
#define QL_TRY_CAT(a, b) QL_TRY_CAT2(a, b)
#define QL_TRY_CAT2(a, b) a##b
