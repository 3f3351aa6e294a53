/*
 * Pins down the path functions with tables of inputs: canonical_path turns text into one agreed
 * form or refuses it, is_instruction_path classifies a path, and parent cuts off the last
 * component. The canonical_path tests cover three things: the accepted forms, which rule is
 * reported when several are broken, and the spellings refused as reserved. Expected messages are
 * compared in full, so rewording one in the path code breaks these tests. Two small builders
 * produce inputs that sit exactly on a limit or one byte past it.
 */
#include "core/path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using quenlatch_core::path::canonical_path;
using quenlatch_core::path::is_instruction_path;
using quenlatch_core::path::parent;
using quenlatch_protocol::ErrorKind;

// These are the bare messages as message() returns them; to_string() puts "invalid request: " in
// front.
constexpr std::string_view kNotRelative = "path must be a relative UTF-8 path";
constexpr std::string_view kTooLong = "path exceeds 4096 bytes";
constexpr std::string_view kEmptyOrDot = "empty and dot path segments are forbidden";
constexpr std::string_view kComponentTooLong = "path component exceeds 255 bytes";
constexpr std::string_view kReserved = "path uses a reserved internal component";
constexpr std::string_view kTooDeep = "path exceeds maximum depth";

// Counts units, not bytes: 85 times a 3-byte character gives 255 bytes.
std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// `count` components of `bytes` letters each, joined by "/".
std::string path_of(std::size_t count, std::size_t bytes) {
    // The separators count towards the length: path_of(17, 240) is 17 * 240 = 4080 letters plus 16
    // slashes, exactly 4096 bytes.
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        // The slash goes before each component but the first, so the result neither starts nor
        // ends with one, which canonical_path would refuse.
        if (i > 0) out += '/';
        out += std::string(bytes, 'a');
    }
    return out;
}

struct Accepted {
    std::string label;
    std::string input;
    std::string expected;
};

// The message is a view, so it must refer to text that outlives the table, as the constants above
// do.
struct Refused {
    std::string label;
    std::string input;
    std::string_view message;
};

// Covers inputs at the limits as well as normalisation. Case, inner spaces and no-break spaces
// survive unchanged, while decomposed text comes back composed.
TEST(CanonicalPath, ReturnsCanonicalForm) {
    // U+0958 is excluded from composition: 3 bytes become 6 under NFC.
    const std::string growing = repeat("\u0958", 85);
    // The limits apply to the text as given: the last case enters with 85 * 3 = 255 bytes, just
    // allowed, and leaves as one component of 85 * 6 = 510 bytes.
    const std::vector<Accepted> cases = {
        {"empty is the root", "", ""},
        {"dot is the root", ".", ""},
        {"one component", "a", "a"},
        {"two components", "a/b", "a/b"},
        {"file below two folders", "a/b/c.txt", "a/b/c.txt"},
        {"letter case kept", "A/B", "A/B"},
        {"inner spaces kept", "my dir/a b.txt", "my dir/a b.txt"},
        {"leading dots that are not dot segments", ".hidden/..a", ".hidden/..a"},
        {"names near .git", ".gitignore/.github/git/.git2", ".gitignore/.github/git/.git2"},
        {"names near the internal folders", ".Quenlatch/.quenlatch-drive2", ".Quenlatch/.quenlatch-drive2"},
        {"no-break space inside", "a\u00a0b", "a\u00a0b"},
        {"no-break space last", "name\u00a0", "name\u00a0"},
        {"exactly 4096 bytes", path_of(17, 240), path_of(17, 240)},
        {"component of exactly 255 bytes", std::string(255, 'a'), std::string(255, 'a')},
        {"64 components", path_of(64, 1), path_of(64, 1)},
        {"e and combining acute compose", "e\u0301", "\u00e9"},
        {"composition inside a longer path", "cafe\u0301/x/re\u0301sume\u0301", "caf\u00e9/x/r\u00e9sum\u00e9"},
        {"combining marks reordered then composed", "a\u0302\u0323", "\u1ead"},
        {"singleton decomposition", "temp\u212a", "tempK"},
        {"already NFC unchanged", "\u00e9t\u00e9/\u65e5\u672c", "\u00e9t\u00e9/\u65e5\u672c"},
        {"component growing past 255 bytes under NFC", growing, repeat("\u0915\u093c", 85)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = canonical_path(c.input);
        // An assertion rather than an expectation, since the next line reads the value, which
        // exists only on success. It ends the test at the first case refused.
        ASSERT_TRUE(result.has_value()) << result.error().to_string();
        EXPECT_EQ(*result, c.expected);
    }
}

// Many inputs break more than one rule, and the expected message fixes which is reported. Faults
// of the text as a whole (leading slash, backslash, NUL, bad UTF-8) come first, then the total
// length, then the components from left to right. Depth comes last: a path of 65 components with a
// reserved third one is reported as reserved.
TEST(CanonicalPath, RefusesWithTheFirstFailingRule) {
    // This path is valid on its own, so adding one byte in front or behind moves just the total
    // past the limit, from 4096 to 4097.
    const std::string at_limit = path_of(17, 240);
    // Sixteen 255-byte components in decomposed form: 4097 bytes that NFC would shrink.
    std::string shrinking = repeat(repeat("e\u0301", 85) + "/", 16) + "a";
    // The s suffix on the NUL cases builds strings with a known length; a plain literal would be
    // cut at the NUL and arrive as the valid path "a". The case of 256 bytes that NFC would shrink
    // is 85 * 3 + 1 bytes long, and is refused although its composed form has 171.
    const std::vector<Refused> cases = {
        {"slash alone", "/", kNotRelative},
        {"leading slash", "/a", kNotRelative},
        {"double leading slash", "//", kNotRelative},
        {"backslash", "a\\b", kNotRelative},
        {"NUL byte", "a\0b"s, kNotRelative},
        {"NUL byte last", "a\0"s, kNotRelative},
        {"leading slash before length", "/" + at_limit, kNotRelative},
        {"invalid byte", "\xff", kNotRelative},
        {"stray continuation byte", "a/\x80", kNotRelative},
        {"truncated sequence", "a/\xc3", kNotRelative},
        {"overlong encoding", "\xc0\xaf", kNotRelative},
        {"UTF-16 surrogate", "\xed\xa0\x80", kNotRelative},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", kNotRelative},

        {"4097 bytes", at_limit + "x", kTooLong},
        {"4097 bytes with a reserved component", ":" + at_limit, kTooLong},
        {"4097 bytes with an overlong component", std::string(256, 'a') + "/" + std::string(3840, 'b'), kTooLong},
        {"4097 bytes that NFC would shrink", shrinking, kTooLong},

        {"dot slash is not the root", "./", kEmptyOrDot},
        {"trailing slash", "a/", kEmptyOrDot},
        {"double slash", "a//b", kEmptyOrDot},
        {"leading dot segment", "./a", kEmptyOrDot},
        {"inner dot segment", "a/./b", kEmptyOrDot},
        {"inner dot-dot segment", "a/../b", kEmptyOrDot},
        {"dot-dot alone", "..", kEmptyOrDot},
        {"leftmost bad component wins", "../a:b", kEmptyOrDot},

        {"component of 256 bytes", std::string(256, 'a'), kComponentTooLong},
        {"deeper component of 256 bytes", "x/" + std::string(256, 'a'), kComponentTooLong},
        {"256 bytes that NFC would shrink", repeat("e\u0301", 85) + "e", kComponentTooLong},

        {"65 components", path_of(65, 1), kTooDeep},
        {"65 components, the third reserved", "a/a/.git/" + path_of(62, 1), kReserved},
        {"65 components, the last empty", path_of(64, 1) + "/", kEmptyOrDot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = canonical_path(c.input);
        // The streamed value is evaluated only when the check fails, that is, when a canonical
        // path exists to print.
        ASSERT_FALSE(result.has_value()) << *result;
        EXPECT_EQ(result.error().kind(), ErrorKind::Invalid);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_TRUE(result.error().to_string().starts_with("invalid request: "));
    }
}

// One message covers several kinds of name: internal folders, .git in any of the letter cases
// listed, colons, a trailing dot or space, and control characters. The bytes c2 80 to c2 9f are
// valid UTF-8 for control characters, so they are refused here and not as malformed text.
TEST(CanonicalPath, RefusesReservedComponents) {
    // Literals such as "a\x7f" "b" are split because a hex escape takes in as many hex digits as
    // follow, and b is one. The last case mirrors "../a:b" in the test above: whichever bad
    // component stands leftmost decides the message.
    const std::vector<std::string> cases = {
        ".git",
        ".GIT",
        "x/.Git/y",
        ".quenlatch",
        "a/.quenlatch-drive",
        "a:b",
        ":",
        "name.",
        "...",
        "name ",
        "a\tb",
        "\x1f",
        "a\x7f" "b",
        "a\xc2\x80",
        "a\xc2\x85" "b",
        "a\xc2\x9f",
        // Components that take the normalising route.
        "\u00e9\t",
        "\u00e9:x",
        "e\u0301.",
        "e\u0301 ",
        "x/\u00e9\xc2\x85",
        "a:b/../c",
    };
    for (const auto& input : cases) {
        // PrintToString escapes control characters, so the trace shows which byte a failing input
        // holds.
        SCOPED_TRACE(testing::PrintToString(input));
        const auto result = canonical_path(input);
        ASSERT_FALSE(result.has_value()) << *result;
        EXPECT_EQ(result.error().kind(), ErrorKind::Invalid);
        EXPECT_EQ(result.error().to_string(), "invalid request: " + std::string(kReserved));
    }
}

TEST(IsInstructionPath, MatchesInstructionLocations) {
    const std::vector<std::pair<std::string_view, bool>> cases = {
        {"hooks", true},
        {"a/skills/b", true},
        {".agents", true},
        {"x//.claude", true},
        {"docs/SKILL.md", true},
        {"AGENTS.md", true},
        {"sub/CLAUDE.md", true},
        {"GEMINI.md", true},
        {".cursorrules", true},
        {".windsurfrules", true},
        {"a.instructions.md", true},
        {".github/.instructions.md", true},
        {"/.cursor/rules/style.mdc/", true},
        {".cursor//rules", true},
        {"", false},
        {"/", false},
        {"//", false},
        {"instructions.md", false},
        {"docs/skill.md", false},
        {"Hooks", false},
        {"hook", false},
        {"AGENTS.md.bak", false},
        {".cursor/rule", false},
        {"rules/.cursor", false},
        {".cursor/x/rules", false},
        {".cursor", false},
        {"rules", false},
        {"src/main.cpp", false},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(is_instruction_path(input), expected) << "path: \"" << input << '"';
    }
}

// A single component and the root both have the root, written as the empty string, as their
// parent.
TEST(Parent, GivesTheHoldingDirectory) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"a/b/c", "a/b"},
        {"a/b", "a"},
        {"a", ""},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        const auto result = parent(input);
        EXPECT_EQ(result, expected) << "path: \"" << input << '"';
        // A view into the caller's text, not a copy.
        if (!result.empty()) {
            // The parent is a prefix of the input, so both views must start at the same address.
            // Empty results are left out because their address carries no meaning.
            EXPECT_EQ(result.data(), input.data());
        }
    }
}

}  // namespace
