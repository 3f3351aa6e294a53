/*
 * Checks base64 encoding against fixed texts, decoding against encoding for lengths 0 to 69, and
 * the exact message for each kind of malformed text.
 */
#include "protocol/json/base64.hpp"

#include <gtest/gtest.h>

namespace {

namespace base64 = quenlatch_protocol::base64;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(base64::encode(bytes("")), "");
    EXPECT_EQ(base64::encode(std::vector<std::uint8_t>{0}), "AA==");
    EXPECT_EQ(base64::encode(bytes("abc")), "YWJj");
    EXPECT_EQ(base64::encode(bytes("abcd")), "YWJjZA==");
    EXPECT_EQ(base64::encode(bytes("abcde")), "YWJjZGU=");
    // The bits split into 62, 63 and 60, which reach both symbols that the URL-safe alphabet
    // replaces.
    EXPECT_EQ(base64::encode(std::vector<std::uint8_t>{0xfb, 0xff}), "+/8=");
}

TEST(Base64, RoundTripsEveryLength) {
    std::vector<std::uint8_t> data;
    for (int n = 0; n < 70; ++n) {
        auto decoded = base64::decode(base64::encode(data));
        ASSERT_TRUE(decoded.has_value()) << n;
        EXPECT_EQ(*decoded, data);
        // Grows the data after the check, so the empty input is covered first. The cast wraps: n =
        // 7 gives 270, stored as 14.
        data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
}

TEST(Base64, RefusesNonCanonicalText) {
    // In "AB==" the symbol B has value 1, which sets a bit that the single decoded byte cannot
    // hold. Accepting it would give one byte sequence two spellings.
    const std::pair<const char*, const char*> cases[] = {
        {"AA", "Invalid padding"},
        {"AAAAAA", "Invalid padding"},
        {"AA=", "Invalid padding"},
        {"AB==", "Invalid last symbol 66, offset 1."},
        {"AAB=", "Invalid last symbol 66, offset 2."},
        {"-_8=", "Invalid symbol 45, offset 0."},
        {"AA==\n", "Invalid symbol 10, offset 4."},
        {"A", "Invalid input length: 1"},
        {"AAAAA", "Invalid input length: 5"},
        {"A===", "Invalid symbol 61, offset 1."},
        {"AA=A", "Invalid symbol 61, offset 2."},
        {"AA==AAAA", "Invalid symbol 61, offset 2."},
        {"YW Jj", "Invalid symbol 32, offset 2."},
    };
    for (const auto& [text, message] : cases) {
        auto decoded = base64::decode(text);
        ASSERT_FALSE(decoded.has_value()) << text;
        EXPECT_EQ(decoded.error(), message) << text;
    }
}

}  // namespace
