/*
 * Checks how manifest JSON is read, written back and checked for shape, using the shared seal
 * vectors as known-good input. The text tests require canonical text to survive a round trip byte
 * for byte, an optional to read the same whether absent or null, and refusals to carry exact
 * messages. The shape test parses a vector, edits the result in memory and passes it straight to
 * the validator, so it covers values that the reader might accept.
 */
#include <gtest/gtest.h>

#include "crypto/envelope/manifest.hpp"
#include "crypto/envelope/seal.hpp"
#include "fixture_data.hpp"

namespace {

using namespace quenlatch_crypto::envelope;
using crypto_test::vectors;
using quenlatch_protocol::ErrorKind;

Manifest fixture_manifest(std::string_view name) {
    for (const auto& seal : vectors()["envelope"]["seals"])
        if (seal["name"] == name) return *read_manifest(seal["manifest"].get<std::string>());
    // A name that matches no seal gives a default Manifest instead of a failure, so callers that
    // index extents must pass a name present in the vectors.
    return {};
}

TEST(Manifest, CanonicalTextIsStable) {
    for (const auto& seal : vectors()["envelope"]["seals"]) {
        const std::string text = seal["manifest"];
        const auto manifest = read_manifest(text);
        ASSERT_TRUE(manifest) << manifest.error().message();
        EXPECT_EQ(canonical_text(*manifest), text);
    }
}

TEST(Manifest, AbsentAndNullOptionalsAreTheSame) {
    Manifest manifest = fixture_manifest("random_1MiB_plus_1000");
    // The null inserted below must stand for an absent value, so the fixture's first extent may
    // not already hold inline data.
    ASSERT_FALSE(manifest.extents[0].inline_sealed);
    std::string text = canonical_text(manifest);
    EXPECT_EQ(text.find("\"inline\":null"), std::string::npos);
    const std::size_t blob = text.find("\"blob_id\"");
    // Inserting just before the first blob_id key, with a trailing comma, keeps the JSON valid and
    // adds no second inline key to that extent.
    text.insert(blob, "\"inline\":null,");
    const auto read = read_manifest(text);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, manifest);
}

TEST(Manifest, ReaderErrorsAreTheJsonReaders) {
    const std::string text = vectors()["envelope"]["seals"][1]["manifest"];
    struct Case {
        std::string name;
        std::string text;
        std::string message;
    };
    // Cuts the text before authentication and closes the object again, so the expected error
    // column is the new text's length, the position of that closing brace.
    const std::string without_auth = text.substr(0, text.find(",\"authentication\"")) + "}";
    // Columns count from 1 and point at the last character of the offending token: in the
    // duplicate case the second codec key spans columns 17 to 23, so 23 is reported.
    const Case cases[] = {
        {"missing field", without_auth, "missing field `authentication` at line 1 column " +
                                            std::to_string(without_auth.size())},
        {"duplicate field", "{\"codec\":\"none\",\"codec\":\"zstd\"}", "duplicate field `codec` at line 1 column 23"},
        {"not an object", "5", "invalid type: integer `5`, expected struct Manifest at line 1 column 1"},
        {"extent not an object", "{\"extents\":[true]}",
         "invalid type: boolean `true`, expected struct Extent at line 1 column 16"},
        {"negative counter", "{\"chunk_size\":-1}", "invalid value: integer `-1`, expected u64 at line 1 column 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_manifest(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), c.message);
    }
    // Whitespace around the object is accepted, but any other trailing character is refused.
    EXPECT_FALSE(read_manifest(text + "x"));
    EXPECT_TRUE(read_manifest(" " + text + "\n"));
}

TEST(Manifest, ShapeCheck) {
    // Dropping an extent gives the first message, while a wrong index, offset or length inside an
    // extent gives the second.
    constexpr std::string_view kStructure = "unsupported or structurally invalid manifest";
    constexpr std::string_view kExtents = "manifest extent order, size, or final-extent shape is invalid";
    using Edit = void (*)(Manifest&);
    struct Case {
        std::string name;
        std::string_view fixture;
        Edit edit;
        std::string_view message;  // empty: passes
    };
    // Stored lengths are probed on both sides of each limit: with zstd 17 passes and 16 fails, and
    // chunk_size + 65552 passes while one more fails.
    const Case cases[] = {
        {"as sealed", "text_1_5MiB", [](Manifest&) {}, ""},
        {"chunk size 2 MiB", "text_1_5MiB", [](Manifest& m) { m.chunk_size = 2'097'152; }, kStructure},
        {"format version 2", "text_1_5MiB", [](Manifest& m) { m.format_version = 2; }, kStructure},
        {"codec gzip", "text_1_5MiB", [](Manifest& m) { m.codec = "gzip"; }, kStructure},
        {"empty workspace id", "text_1_5MiB", [](Manifest& m) { m.workspace_id.clear(); }, kStructure},
        {"empty file version", "text_1_5MiB", [](Manifest& m) { m.file_version.clear(); }, kStructure},
        {"last extent dropped", "text_1_5MiB", [](Manifest& m) { m.extents.pop_back(); }, kStructure},
        {"indexes swapped", "text_1_5MiB", [](Manifest& m) { std::swap(m.extents[0].index, m.extents[1].index); },
         kExtents},
        {"offset moved", "text_1_5MiB", [](Manifest& m) { m.extents[1].logical_offset += 1; }, kExtents},
        {"first extent short", "text_1_5MiB", [](Manifest& m) { m.extents[0].logical_length -= 1; }, kExtents},
        {"lengths exceed the file", "text_1_5MiB", [](Manifest& m) { m.extents[1].logical_length += 1; }, kExtents},
        {"zstd stored 16", "text_1_5MiB", [](Manifest& m) { m.extents[1].stored_length = 16; }, kExtents},
        {"zstd stored 17", "text_1_5MiB", [](Manifest& m) { m.extents[1].stored_length = 17; }, ""},
        {"zstd stored at the limit", "text_1_5MiB",
         [](Manifest& m) { m.extents[1].stored_length = m.chunk_size + 65'552; }, ""},
        {"zstd stored past the limit", "text_1_5MiB",
         [](Manifest& m) { m.extents[1].stored_length = m.chunk_size + 65'553; }, kExtents},
        {"none stored not plus 16", "random_1000", [](Manifest& m) { m.extents[0].stored_length += 1; }, kExtents},
        {"extra empty extent", "random_1000",
         [](Manifest& m) {
             // Two extents suit a file of chunk_size + 1000 bytes, so the count is plausible and
             // the refusal must come from the empty last extent. Its stored length of 0 + 16 is
             // consistent too.
             m.logical_length = m.chunk_size + 1000;
             m.extents.push_back(m.extents[0]);
             m.extents[0].logical_length = m.chunk_size;
             m.extents[0].stored_length = m.chunk_size + 16;
             m.extents[1].index = 1;
             m.extents[1].logical_offset = m.chunk_size;
             m.extents[1].logical_length = 0;
             m.extents[1].stored_length = 16;
         },
         kExtents},
        {"inline and blob id ignored", "random_1000",
         [](Manifest& m) {
             // With both cleared the manifest still passes, so the shape check does not establish
             // that an extent's sealed bytes can be found.
             m.extents[0].inline_sealed.reset();
             m.extents[0].blob_id.reset();
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a freshly parsed manifest, so no edit carries over into the next.
        Manifest manifest = fixture_manifest(c.fixture);
        c.edit(manifest);
        const auto checked = validate_manifest_shape(manifest);
        if (c.message.empty()) {
            EXPECT_TRUE(checked) << checked.error().message();
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().kind(), ErrorKind::Integrity);
            EXPECT_EQ(checked.error().message(), c.message);
        }
    }
}

}  // namespace
