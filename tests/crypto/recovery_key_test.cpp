/*
 * Checks the two written forms of a 32-byte recovery key, the grouped "qlrk-" text and the 24-word
 * phrase, against stored vectors and against each other. A key is built from bytes or generated,
 * written out in both forms and parsed back, and must give the same bytes, text and fingerprint.
 * Further tests feed the parser spellings it must accept and inputs it must refuse with an exact
 * message. The small string helpers build those inputs by splitting, joining and changing case.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/recovery/bip39.hpp"
#include "crypto/recovery/recovery_key.hpp"
#include "fixture_data.hpp"

namespace {

using namespace quenlatch_crypto;
using namespace quenlatch_crypto::recovery;
using crypto_test::key32;
using crypto_test::vectors;
using quenlatch_protocol::ErrorKind;

constexpr std::string_view kPublishedListSha256 = "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda";
constexpr std::string_view kNeitherForm = "recovery key must start with 'qlrk-' or be a 24-word recovery phrase";

const nlohmann::json& zero_key_vector() { return vectors()["recovery"]["keys"][0]; }
std::string zero_phrase() { return zero_key_vector()["mnemonic"]; }

std::vector<std::string> words_of(const std::string& phrase) {
    std::vector<std::string> words;
    // The bound is <= and std::min turns a missing space into the end of the text, so the last
    // word is kept: "ab cd" gives start 0, then 3, then 6, which ends the loop. Two spaces in a
    // row would give an empty word, so this suits only phrases in the canonical single-spaced
    // form.
    for (std::size_t start = 0; start <= phrase.size();) {
        const std::size_t end = std::min(phrase.find(' ', start), phrase.size());
        words.push_back(phrase.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : std::string(separator)) + word;
    return out;
}

// Changes ASCII letters only, leaving the bytes of multi-byte characters as they are.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

TEST(Bip39WordList, IsThePublishedEnglishList) {
    const auto words = bip39::english_words();
    ASSERT_EQ(words.size(), 2048u);
    std::string list;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i != 0) {
            // Strict order also rules out duplicates, so a word stands for one index only. With
            // 2048 words an index is exactly 11 bits.
            EXPECT_LT(words[i - 1], words[i]) << i;
        }
        // The hash covers a newline after each word, the last one included.
        list.append(words[i]).push_back('\n');
    }
    EXPECT_EQ(lower_hex(primitives::sha256({bytes_of(list)})), kPublishedListSha256);
}

TEST(RecoveryKey, MatchesTheIndependentVectors) {
    for (const auto& vector : vectors()["recovery"]["keys"]) {
        const RecoveryKey key = RecoveryKey::from_bytes(key32(vector["bytes"].get<std::string>()));
        EXPECT_EQ(key.text(), vector["text"]);
        EXPECT_EQ(key.text().size(), kRecoveryKeyTextSize);
        EXPECT_EQ(key.to_mnemonic().view(), vector["mnemonic"]);
        EXPECT_EQ(key.fingerprint(), vector["fingerprint"]);
        // The prefix "qlrk-fp-" takes 8 characters, leaving 16 for the digits.
        EXPECT_EQ(key.fingerprint().size(), 24u);
        for (const std::string form : {vector["text"], vector["mnemonic"]}) {
            const auto parsed = RecoveryKey::parse(form);
            ASSERT_TRUE(parsed) << parsed.error().message();
            EXPECT_EQ(parsed->bytes(), key.bytes());
            EXPECT_EQ(parsed->text(), key.text());
            EXPECT_EQ(parsed->fingerprint(), key.fingerprint());
        }
    }
}

// At five bits a letter, 256 bits need 52 letters, hence 13 groups of four. Twenty-four words
// carry 264 bits: the key and an 8-bit checksum. The first 23 words cover 253 key bits, all zero
// here, so each is word 0. The last word mixes the remaining three key bits with the checksum and
// is left out of the comparison.
TEST(RecoveryKey, ZeroBytesGiveTheFirstLetterAndTheFirstWord) {
    const RecoveryKey key = RecoveryKey::from_bytes(Key32{});
    std::vector<std::string> groups(13, "aaaa");
    EXPECT_EQ(key.text(), "qlrk-" + joined(groups, "-"));
    const auto words = words_of(std::string(key.to_mnemonic().view()));
    ASSERT_EQ(words.size(), 24u);
    EXPECT_EQ(std::set<std::string>(words.begin(), words.end() - 1), std::set<std::string>{"abandon"});
}

TEST(RecoveryKey, GeneratedKeysRoundTripThroughBothForms) {
    std::set<std::string> fingerprints;
    for (int i = 0; i < 8; ++i) {
        const auto key = RecoveryKey::generate();
        ASSERT_TRUE(key);
        fingerprints.insert(key->fingerprint());
        const auto from_text = RecoveryKey::parse(key->text());
        const auto from_words = RecoveryKey::parse(key->to_mnemonic().view());
        ASSERT_TRUE(from_text && from_words);
        EXPECT_EQ(from_text->bytes(), key->bytes());
        EXPECT_EQ(from_words->bytes(), key->bytes());
        EXPECT_EQ(from_words->text(), key->text());
    }
    // Eight distinct fingerprints show that generate does not hand out the same key again.
    EXPECT_EQ(fingerprints.size(), 8u);
}

TEST(RecoveryKey, TypedVariationsOfOneKeyReadAsIt) {
    const auto& vector = vectors()["recovery"]["keys"][2];
    const std::string text = vector["text"];
    const std::string phrase = vector["mnemonic"];
    std::string ungrouped;
    // Skips the five characters of "qlrk-", so the prefix can be put back with its own dash.
    for (char c : text.substr(5))
        if (c != '-') ungrouped.push_back(c);
    std::string spaced = text;
    // Starts after the prefix: its dash is part of the marker and must stay, while dashes between
    // groups may become spaces.
    for (std::size_t i = 5; i < spaced.size(); ++i)
        if (spaced[i] == '-') spaced[i] = ' ';
    const std::vector<std::string> words = words_of(phrase);

    // Case, grouping and white space carry no meaning in either form, including Unicode spaces
    // that pasted text may bring along. Each variation must parse to the same canonical text.
    const std::vector<std::string> variations = {
        upper(text),
        "qlrk-" + ungrouped,
        "QLRK-" + upper(ungrouped),
        spaced,
        "\n\t  " + text + "  \r\n",
        "\xC2\xA0" + text + "\xE3\x80\x80",          // no-break space, ideographic space
        "qlrk-" + ungrouped.substr(0, 10) + "\xE2\x80\x83-" + ungrouped.substr(10),  // an em space inside
        joined(words, "   "),
        joined(words, "\n"),
        "\n" + joined(words, " \t\r\n ") + "\n\n",
        upper(phrase),
        joined(words, "\xE3\x80\x80"),
    };
    for (const std::string& typed : variations) {
        const auto parsed = RecoveryKey::parse(typed);
        ASSERT_TRUE(parsed) << typed << ": " << parsed.error().message();
        EXPECT_EQ(parsed->text(), text) << typed;
    }
}

TEST(RecoveryKey, RefusesWhatIsNeitherFormWithThePartsTexts) {
    const std::string text = zero_key_vector()["text"];
    std::vector<std::string> words = words_of(zero_phrase());
    std::vector<std::string> wrong_checksum = words;
    wrong_checksum.back() = "abandon";
    std::vector<std::string> unknown_word = words;
    unknown_word[2] = "abandonx";
    const std::vector<std::string> twenty_three(words.begin(), words.end() - 1);
    std::vector<std::string> twenty_five = words;
    twenty_five.push_back("art");

    // An input is first sorted by form, then judged. Nothing but white space counts as empty,
    // while a bare prefix is a key of 0 bytes. Dropping a letter leaves 51 letters, 255 bits or 31
    // whole bytes; adding one gives 53 letters, 265 bits or 33 bytes. The digit 1 is outside the
    // base32 alphabet, and a stray FF byte gets the same answer as a valid accented letter. A
    // wrong word count is neither form, even when each word is in the list. Word positions in
    // messages count from 1, so index 2 is reported as word 3.
    const struct {
        std::string input;
        std::string message;
    } cases[] = {
        {"", "recovery key cannot be empty"},
        {" \n\t\xE3\x80\x80 ", "recovery key cannot be empty"},
        {"qlrk-", "recovery key must encode 32 bytes, got 0"},
        {"QLRK-", "recovery key must encode 32 bytes, got 0"},
        {text.substr(0, text.size() - 1), "recovery key must encode 32 bytes, got 31"},
        {text + "a", "recovery key must encode 32 bytes, got 33"},
        {"qlrk-aaa1" + text.substr(9), "invalid character in recovery key"},
        {"qlrk-aaa=" + text.substr(9), "invalid character in recovery key"},
        {"qlrk-aa\xC3\xA9" + text.substr(9), "invalid character in recovery key"},
        {"qlrk-aa\xFF" + text.substr(9), "invalid character in recovery key"},
        {"qlrk_" + text.substr(5), std::string(kNeitherForm)},
        {text.substr(5), std::string(kNeitherForm)},
        {joined(twenty_three, " "), std::string(kNeitherForm)},
        {joined(twenty_five, " "), std::string(kNeitherForm)},
        {joined(wrong_checksum, " "), "invalid 24-word recovery phrase: the checksum word does not match"},
        {joined(unknown_word, " "), "invalid 24-word recovery phrase: word 3 is not in the English word list"},
        {"hello", std::string(kNeitherForm)},
    };
    for (const auto& [input, message] : cases) {
        const auto parsed = RecoveryKey::parse(input);
        // Stops at the first accepted input, because a successful result has no error to read
        // below.
        ASSERT_FALSE(parsed) << input;
        EXPECT_EQ(parsed.error().kind(), ErrorKind::Invalid) << input;
        EXPECT_EQ(parsed.error().message(), message) << input;
    }
}

TEST(RecoveryKey, MovingLeavesZeros) {
    RecoveryKey a = RecoveryKey::from_bytes(key32(vectors()["recovery"]["key"].get<std::string>()));
    const RecoveryKey b = std::move(a);
    EXPECT_EQ(a.bytes(), Key32{});  // NOLINT(bugprone-use-after-move): the point of the test
    // Zero bytes alone would still encode as a well-formed key, the "qlrk-aaaa-..." text of the
    // zero vector. The text is therefore empty after a move, so a moved-from key cannot pass for a
    // real one.
    EXPECT_TRUE(a.text().empty());
    EXPECT_EQ(b.text(), vectors()["recovery"]["keys"][2]["text"]);
}

}  // namespace
