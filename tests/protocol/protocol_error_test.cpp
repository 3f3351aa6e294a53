/*
 * Fixes the two texts callers see for each error kind, the display line and the machine-readable
 * code, and the debug form with its escaping. A table drives one error per kind through both
 * accessors, and the named constructors cover the message itself.
 */
#include "protocol/protocol_error.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::ProtocolError;

TEST(ProtocolError, DisplayAndCodePerKind) {
    struct Case {
        ErrorKind kind;
        const char* display;
        const char* code;
    };
    const Case cases[] = {
        {ErrorKind::Invalid, "invalid request: m", "invalid_request"},
        {ErrorKind::Permission, "permission denied: m", "permission_denied"},
        {ErrorKind::NotFound, "not found: m", "not_found"},
        {ErrorKind::Conflict, "conflict: m", "conflict"},
        {ErrorKind::Integrity, "integrity check failed: m", "integrity_error"},
        {ErrorKind::Unavailable, "workspace is unavailable: m", "unavailable"},
        {ErrorKind::Internal, "internal error: m", "internal_error"},
    };
    // Collects the codes to prove them distinct: two kinds sharing one would leave fewer than
    // seven in the set.
    std::set<std::string_view> codes;
    for (const auto& c : cases) {
        const ProtocolError error(c.kind, "m");
        EXPECT_EQ(error.to_string(), c.display);
        EXPECT_EQ(error.code(), c.code);
        codes.insert(error.code());
    }
    EXPECT_EQ(codes.size(), 7u);
}

TEST(ProtocolError, MessageIsWrittenUnchangedAndEscapedOnlyInDebug) {
    EXPECT_EQ(ProtocolError::not_found("abc").to_string(), "not found: abc");
    EXPECT_EQ(ProtocolError::not_found("abc").debug(), "NotFound(\"abc\")");
    EXPECT_EQ(ProtocolError::internal("").to_string(), "internal error: ");

    // A quote and a newline tell the forms apart: to_string keeps both raw, debug escapes them,
    // and debug(true) puts the same escaped text on an indented line with a trailing comma.
    const auto error = ProtocolError::conflict("say \"hi\"\nnow");
    EXPECT_EQ(error.to_string(), "conflict: say \"hi\"\nnow");
    EXPECT_EQ(error.debug(), R"(Conflict("say \"hi\"\nnow"))");
    EXPECT_EQ(error.debug(true), "Conflict(\n    \"say \\\"hi\\\"\\nnow\",\n)");
}

}  // namespace
