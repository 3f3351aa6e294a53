/*
 * Checks UTF-8 validation and lossy repair on the same inputs: well-formed text comes back
 * unchanged, and ill-formed text is refused and repaired with U+FFFD, written here as the bytes EF
 * BF BD.
 */
#include "protocol/utf8.hpp"

#include <gtest/gtest.h>

namespace {

namespace utf8 = quenlatch_protocol::utf8;

TEST(Utf8, IllFormedPartsAreRefusedAndBecomeOneReplacementEach) {
    // The literal with 0xFF is split before "b" because a hex escape would otherwise take the b as
    // one more digit.
    const struct {
        std::string in;
        bool valid;
        std::string lossy;
    } cases[] = {
        {"plain/path", true, "plain/path"},
        {"", true, ""},
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
        {"a\xE2\x82", false, "a\xEF\xBF\xBD"},                               // truncated: one part
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},    // a surrogate: three parts
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                    // an overlong "/"
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::is_valid(c.in), c.valid) << c.in;
        EXPECT_EQ(utf8::lossy(c.in), c.lossy) << c.in;
    }
}

}  // namespace
