// XDR edge cases: padding, opaque lengths, truncated records and enumerations.

#include <gtest/gtest.h>

#include "nfs-server/wire/records.hpp"
#include "nfs-server/xdr/xdr.hpp"

namespace nfs_server_test {
namespace {

using namespace quenlatch_nfs;
using xdr::Bytes;

// Exercises the XDR reader and writer and the wire codecs built on them. The tests encode or
// hand-write a record, read it back, and check both the values and the reader's state. A Reader
// keeps its first failure: later reads return empty values, so a decoder can run to its end and
// have its status checked once. This helper gives a record as big-endian words.
Bytes words(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    xdr::Writer writer(out);
    for (std::uint32_t value : values) writer.u32(value);
    return out;
}

// An empty string means the reader has not failed, so a test can compare the error text directly.
std::string error_of(const xdr::Reader& in) { return in.status() ? "" : in.status().error().message(); }

TEST(XdrTest, OpaquesArePaddedToFourBytes) {
    const struct {
        std::string value;
        Bytes expected;
    } cases[] = {
        {"", {0, 0, 0, 0}},
        {"abcd", {0, 0, 0, 4, 'a', 'b', 'c', 'd'}},
        {"hello", {0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o', 0, 0, 0}},
        {"ab", {0, 0, 0, 2, 'a', 'b', 0, 0}},
    };
    for (const auto& c : cases) {
        Bytes out;
        xdr::Writer(out).opaque(c.value);
        EXPECT_EQ(out, c.expected) << c.value;
        xdr::Reader in(out);
        // Reading back has to consume the padding as well, or remaining() would not be 0 and the
        // next field would start in the wrong place.
        EXPECT_EQ(in.opaque(), c.value);
        EXPECT_TRUE(in.ok());
        EXPECT_EQ(in.remaining(), 0U);
    }
}

TEST(XdrTest, TruncatedInputFailsWithTheEndOfInputError) {
    const struct {
        const char* what;
        Bytes record;
    } cases[] = {
        {"length far beyond the record", [] {
             // Claims 4000000000 bytes where just 36 follow the length word.
             Bytes record = words({4000000000U});
             record.resize(40, 0);
             return record;
         }()},
        {"record ends inside the padding", {0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o', 0}},
        {"string over the bytes that remain", {0, 0, 0, 9, 'n', 'a', 'm', 'e'}},
        {"truncated length word", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        xdr::Reader in(c.record);
        // A failed read yields an empty value, not the part that was there: "name" is not returned
        // for the claimed length of 9.
        EXPECT_EQ(in.opaque(), "") << c.what;
        EXPECT_EQ(error_of(in), xdr::kEndOfInput) << c.what;
        // Failure also uses up the rest of the record, so nothing after the bad field can be
        // decoded by mistake.
        EXPECT_EQ(in.remaining(), 0U) << c.what;
        // Later reads keep the first failure and read nothing.
        EXPECT_EQ(in.u32(), 0U);
        EXPECT_EQ(error_of(in), xdr::kEndOfInput);
    }
    // The count claims 1000000 elements and two are present; the result is empty, not those two.
    const Bytes short_array = words({1000000, 1, 2});
    xdr::Reader array(short_array);
    EXPECT_TRUE(array.u32_array().empty());
    EXPECT_EQ(error_of(array), xdr::kEndOfInput);
}

TEST(XdrTest, Sattr3ReadsAnyNonZeroWordAsSetAndRefusesUnknownTimeDiscriminants) {
    // mode set with word 2, uid and gid absent, size set, atime to client time, mtime to server time
    const Bytes record = words({2, 0644, 0, 0, 1, 0, 4096, 2, 1000, 5, 1});
    xdr::Reader in(record);
    const sattr3 changes = wire::decode_sattr3(in);
    ASSERT_TRUE(in.ok()) << error_of(in);
    EXPECT_EQ(changes.mode, 0644U);
    // Absent fields stay empty and are not zero, since uid 0 would mean a change of owner to root.
    EXPECT_FALSE(changes.uid);
    EXPECT_FALSE(changes.gid);
    EXPECT_EQ(changes.size, 4096U);
    EXPECT_EQ(changes.atime.how, time_how::SET_TO_CLIENT_TIME);
    // The two words after discriminant 2 are seconds and nanoseconds. Discriminant 1, used for
    // mtime, has no words after it.
    EXPECT_EQ(changes.atime.time, (nfstime3{1000, 5}));
    EXPECT_EQ(changes.mtime.how, time_how::SET_TO_SERVER_TIME);

    // Five zeros leave mode, uid, gid, size and atime unset, so the 3 lands on mtime's
    // discriminant, where 0 to 2 are valid.
    const Bytes mtime_record = words({0, 0, 0, 0, 0, 3});
    xdr::Reader bad_mtime(mtime_record);
    wire::decode_sattr3(bad_mtime);
    EXPECT_EQ(error_of(bad_mtime), "Invalid value for set_mtime");
    // One zero fewer puts the 7 on atime, which has its own error text.
    const Bytes atime_record = words({0, 0, 0, 0, 7});
    xdr::Reader bad_atime(atime_record);
    wire::decode_sattr3(bad_atime);
    EXPECT_EQ(error_of(bad_atime), "Invalid value for set_atime");
}

TEST(XdrTest, CredentialsWithUnknownFlavorsAreRefused) {
    // Flavor 6 with an empty body: the flavor alone causes the refusal.
    const Bytes record = words({6, 0});
    xdr::Reader in(record);
    wire::decode_opaque_auth(in);
    EXPECT_EQ(error_of(in), "Invalid value for auth_flavor");

    Bytes body;
    xdr::Writer out(body);
    out.u32(7);
    out.opaque(std::string_view("host"));
    // uid, gid, then a count of 2 and the two supplementary groups.
    for (std::uint32_t word : {501U, 20U, 2U, 12U, 61U}) out.u32(word);
    xdr::Reader cred(body);
    const auth_unix parsed = wire::decode_auth_unix(cred);
    ASSERT_TRUE(cred.ok());
    EXPECT_EQ(parsed.machinename, "host");
    EXPECT_EQ(parsed.cred().uid, 501U);
    EXPECT_EQ(parsed.cred().gid, 20U);
    EXPECT_EQ(parsed.cred().gids, (std::vector<std::uint32_t>{12, 61}));
}

TEST(XdrTest, AttributesHaveTheirFixedSizes) {
    Bytes out;
    xdr::Writer writer(out);
    wire::encode(writer, fattr3{});
    // 21 words of 4 bytes, the same layout the reply tests spell out.
    EXPECT_EQ(out.size(), 84U);
    out.clear();
    wire::encode_post_op_attr(writer, fattr3{});
    // The presence word adds 4 bytes; absent attributes are that word alone, set to 0.
    EXPECT_EQ(out.size(), 88U);
    out.clear();
    wire::encode_post_op_attr(writer, std::nullopt);
    EXPECT_EQ(out, words({0}));
    out.clear();
    wire::encode_wcc_data(writer, wcc_attr{}, fattr3{});
    // A presence word, 24 bytes for the earlier size, mtime and ctime at 8 each, then a full
    // post_op_attr.
    EXPECT_EQ(out.size(), 4U + 24U + 88U);
}

}  // namespace
}  // namespace nfs_server_test
