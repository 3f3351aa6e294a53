/*
 * Checks how the command line's words are read. parse_u64 and parse_size go through tables of
 * accepted and refused spellings with their exact error texts, while refusal answers for text and
 * path words, an empty answer meaning accepted. The cases share no state and may run in any order.
 */
#include "cli/grammar/kinds.hpp"
#include "protocol/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace olto_drive::cli {
namespace {

// Turns success into an empty string, so a number accepted by mistake shows up as a mismatch with
// the expected text.
template <class Parsed>
std::string reason(const Parsed& parsed) {
    return parsed ? std::string() : parsed.error();
}

TEST(Kinds, UnsignedNumbersAreDecimalDigitsWithAnOptionalPlus) {
    // A leading zero does not mean octal: "010" is 10. The last entry is the largest 64-bit value.
    const std::vector<std::pair<std::string, std::uint64_t>> accepted = {
        {"0", 0}, {"+7", 7}, {"010", 10}, {"18446744073709551615", 18446744073709551615ull}};
    for (const auto& [text, number] : accepted) EXPECT_EQ(parse_u64(text), number) << text;

    const std::vector<std::pair<std::string, std::string>> refused = {
        {"", "cannot parse integer from empty string"},
        {"+", "invalid digit found in string"},
        {"-1", "invalid digit found in string"},
        {"-0", "invalid digit found in string"},
        {"1e3", "invalid digit found in string"},
        {"0x10", "invalid digit found in string"},
        {" 5", "invalid digit found in string"},
        {"5\n", "invalid digit found in string"},
        {"++5", "invalid digit found in string"},
        {"18446744073709551616", "number too large to fit in target type"},
        {"99999999999999999999999", "number too large to fit in target type"},
    };
    for (const auto& [text, why] : refused) {
        EXPECT_EQ(reason(parse_u64(text)), why) << text;
        EXPECT_EQ(reason(parse_size(text)), why) << text;
    }
}

TEST(Kinds, TextMustBeUtf8AndPathsMustNotBeEmpty) {
    EXPECT_EQ(refusal(Kind::Text, ""), "");
    EXPECT_EQ(refusal(Kind::Text, "caf\xC3\xA9"), "");
    EXPECT_NE(refusal(Kind::Text, "caf\xC3"), "");
    EXPECT_NE(refusal(Kind::Text, "\xED\xA0\x80"), "");  // an encoded surrogate
    EXPECT_NE(refusal(Kind::Text, "\xC0\xAF"), "");      // an overlong "/"
    // The cut-off bytes refused as Text above pass here, since a path need not be UTF-8.
    EXPECT_EQ(refusal(Kind::Path, "caf\xC3"), "");
    EXPECT_NE(refusal(Kind::Path, ""), "");
    // The literal is split because "\xFFb" would be read as one longer hex escape.
    EXPECT_EQ(quenlatch_protocol::utf8::lossy("a\xFF"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace
}  // namespace olto_drive::cli
