// Reading ListObjectsV2 answers, and the object-store settings' rules.

#include <gtest/gtest.h>

#include "store/cloud/listing.hpp"
#include "store/cloud/r2_config.hpp"

namespace {

using namespace quenlatch_store::cloud;

// The key shows the order of the steps: the surrounding blanks are trimmed and &amp;lt; is
// unescaped once to &lt;, not on to a bare less-than sign. A size with trailing letters, such as
// 1x, reads as 0 and does not fail the page.
TEST(CloudListing, ContentsElementsAreReadInOrder) {
    auto page = parse_list_objects_v2(
        "<ListBucketResult><Contents><Key> a&amp;lt;b </Key><Size>+12</Size><LastModified>2026-01-01T00:00:00Z"
        "</LastModified></Contents><Contents><Size>4</Size></Contents><Contents><Key>c</Key><Size>1x</Size>"
        "</Contents><IsTruncated> True </IsTruncated></ListBucketResult>");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->objects.size(), 2u);  // the element without a key is skipped
    EXPECT_EQ(page->objects[0].key, "a&lt;b");
    EXPECT_EQ(page->objects[0].size, 12u);
    EXPECT_EQ(page->objects[0].last_modified, "2026-01-01T00:00:00Z");
    EXPECT_EQ(page->objects[1].size, 0u);
    EXPECT_FALSE(page->objects[1].last_modified);
    EXPECT_TRUE(page->is_truncated);
    EXPECT_FALSE(page->next_continuation_token);
}

TEST(CloudListing, SizesAndTruncationFlagsOutsideTheRulesReadAsZeroAndFalse) {
    // 18446744073709551616 is 2 to the power of 64, one more than 64 bits can hold, and reads as 0
    // instead of wrapping or stopping at the maximum. Blanks around a number are allowed.
    for (const char* size : {"", "+", "-1", "18446744073709551616", " 7 "}) {
        auto page = parse_list_objects_v2(std::string("<Contents><Key>k</Key><Size>") + size + "</Size></Contents>");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->objects.at(0).size, std::string(size) == " 7 " ? 7u : 0u) << size;
    }
    // The whole word has to match, so truee is not accepted for its first four letters.
    for (const char* flag : {"1", "truee", "yes"}) {
        EXPECT_FALSE(parse_list_objects_v2(std::string("<IsTruncated>") + flag + "</IsTruncated>")->is_truncated);
    }
}

TEST(CloudListing, ContentsWithoutEndTagFailsThePage) {
    // The key is complete, but the element around it is not. The page fails as a whole, since
    // returning what was read would pass a cut listing off as a full one.
    auto page = parse_list_objects_v2("<Contents><Key>k</Key>");
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(),
              quenlatch_protocol::ProtocolError::integrity("truncated <Contents> element in cloud storage listing"));
}

TEST(CloudListing, UnescapingIsOnePass) {
    // The output of one replacement is not scanned again, so &amp;quot; ends as &quot;. Numeric
    // and unknown entities stay as they are.
    EXPECT_EQ(xml_unescape("&amp;quot; &lt;&gt;&apos;&quot; &#38; &bogus;"), "&quot; <>'\" &#38; &bogus;");
    // Of repeated tags the first is taken, and an opening tag with attributes does not match at
    // all.
    EXPECT_EQ(extract_xml_tag("<a>1</a><a>2</a>", "a"), "1");
    EXPECT_FALSE(extract_xml_tag("<a x=\"1\">1</a>", "a"));
}

TEST(CloudSettings, ValidationFollowsTheRules) {
    struct Case {
        R2Config config;
        const char* error;  // nullptr: accepted
    };
    const char* kNames = "invalid cloud storage account, bucket, or prefix";
    const char* kVariable = "cloud storage secret environment variable must be uppercase snake case";
    // A single dot, a doubled slash and a trailing slash are allowed in a prefix. A leading slash
    // is not, nor are two dots in a row, even inside a name as in a...b. The variable name may
    // start with a digit.
    const Case cases[] = {
        {{"acct", "bucket"}, nullptr},
        {{"a-b.c_d", "b", "p//q/", "1ABC_2"}, nullptr},
        {{"acct", "bucket", "."}, nullptr},
        {{"", "bucket"}, kNames},
        {{"acct", "bu/cket"}, kNames},
        {{"acct", "bucket", "/p"}, kNames},
        {{"acct", "bucket", "a/../b"}, kNames},
        {{"acct", "bucket", "a...b"}, kNames},
        {{"acct", "bucket", "a b"}, kNames},
        {{"acct", "bucket", "p", "lower"}, kVariable},
        {{"acct", "bucket", "p", "WITH-HYPHEN"}, kVariable},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.config.account_id + " " + item.config.bucket + " " + item.config.prefix);
        auto valid = item.config.validate();
        if (item.error == nullptr) {
            EXPECT_TRUE(valid);
        } else {
            ASSERT_FALSE(valid);
            EXPECT_EQ(valid.error(), quenlatch_protocol::ProtocolError::invalid(item.error));
        }
    }
}

}  // namespace
