/*
 * Pins down the text handling of the search index with tables of inputs and exact results. The
 * tests follow a document from the choice of path through parsing to chunks, then turn to words:
 * cutting suffixes and building the full-text query. They share no state. The tables hold the edge
 * cases, so a change to a rule shows up as the one row that breaks.
 */
#include <gtest/gtest.h>

#include "store/search/documents.hpp"
#include "store/search/recall.hpp"

namespace {

using quenlatch_store::search::build_fts5_query;
using quenlatch_store::search::chunk_text;
using quenlatch_store::search::is_indexable_path;
using quenlatch_store::search::parse_document;
using quenlatch_store::search::ParsedDocument;
using quenlatch_store::search::simple_stem;

// Two ways lead into the index: a known extension in whatever case, or a path that starts with
// lowercase "memory/", where even raw.bin counts. "notes/memory/state.json" fails since the folder
// has to come first.
TEST(SearchDocuments, IndexablePaths) {
    const struct {
        const char* path;
        bool indexable;
    } cases[] = {
        {"README.md", true},          {"docs/guide.TXT", true},      {"memory/state.json", true},
        {"memory/raw.bin", true},     {"Memory/x.md", true},         {"guide.MarkDown", true},
        {"a.RST", true},              {"b.Txt", true},               {".md", true},
        {"MEMORY/state.json", false}, {"notes/memory/state.json", false}, {"memory", false},
        {"a.mdx", false},             {"x.text", false},             {"md", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_indexable_path(c.path), c.indexable) << c.path;
}

// The expected values stand in the order project, type, title, body. Below memory/ the next folder
// is the project, with the type "project" unless the front matter names one; elsewhere the first
// folder is the project, and a file at the root has none.
TEST(SearchDocuments, ParsesProjectTypeTitleAndBody) {
    const struct {
        const char* path;
        const char* text;
        ParsedDocument expected;
    } cases[] = {
        {"memory/acme/notes.md", "plain", {"acme", "project", "notes", "plain"}},
        {"memory/acme/2024/notes.md", "x", {"acme", "project", "notes", "x"}},
        {"memory/notes.md", "x", {"memory", "project", "notes", "x"}},
        {"README.md", "x", {"", "", "README", "x"}},
        {"docs/guide/intro.md", "x", {"docs", "", "intro", "x"}},
        {"a.md.md", "x", {"", "", "a", "x"}},
        {"notes.MD", "x", {"", "", "notes.MD", "x"}},
        {"docs/d.md", "---\ntype: decision\n---\nBody", {"docs", "decision", "d", "Body"}},
        {"n.md", "---\nname: \"Alpha\"\n---\nB", {"", "", "Alpha", "B"}},
        {"n.md", "---\nname: 'Alpha'\n---\nB", {"", "", "Alpha", "B"}},
        {"n.md", "---\nname:   Alpha  \n---\nB", {"", "", "Alpha", "B"}},
        {"n.md", "---\nname:\n---\nB", {"", "", "n", "B"}},
        {"n.md", "---\nName: X\nsay name: Y\n---\nB", {"", "", "n", "B"}},
        {"n.md", "---\nname: Deploy notes\ndescription: how we ship\n---\nB", {"", "", "Deploy notes how we ship", "B"}},
        {"n.md", "---\ndescription: first\nname: Second\n---\nB", {"", "", "Second", "B"}},
        {"memory/n.md", "---\ntype: a\ntype: b\n---\nB", {"memory", "b", "n", "B"}},
        {"n.md", "---\r\nname: X\r\n---\r\nB", {"", "", "n", "---\r\nname: X\r\n---\r\nB"}},
        {"n.md", "---\nname: X\r\ntype: t\r\n---\nB", {"", "t", "X", "B"}},
        {"n.md", "---\nname: X\nno closing", {"", "", "n", "---\nname: X\nno closing"}},
        {"n.md", "---\nname: X\n---", {"", "", "n", "---\nname: X\n---"}},
        {"n.md", "---\n---\nname: X\nB", {"", "", "n", "---\n---\nname: X\nB"}},
    };
    // Front matter needs "---\n" at the start, at least one line, and a closing "---\n"; otherwise
    // the whole text stays in the body. A later `name` replaces the title built so far, which is
    // why a description placed before it is lost, while one placed after it is appended.
    for (const auto& c : cases) EXPECT_EQ(parse_document(c.path, c.text), c.expected) << c.path << " | " << c.text;
}

TEST(SearchDocuments, ChunksByCharacters) {
    const auto spans = [](std::size_t length) {
        // Letters from a small generator: no long stretch repeats, so each
        // chunk is found where it was cut.
        std::string text;
        std::uint32_t state = 12345;
        for (std::size_t i = 0; i < length; ++i) {
            // Unsigned arithmetic wraps by definition, so the letters are the same on each
            // platform. They are taken from the high bits because the low bits of such a generator
            // repeat quickly.
            state = state * 1103515245u + 12345u;
            text += static_cast<char>('a' + (state >> 16) % 26);
        }
        std::vector<std::pair<std::size_t, std::size_t>> found;
        std::size_t at = 0;
        for (const auto& chunk : chunk_text(text)) {
            // Chunks overlap, so the search resumes one past the previous start and not at the
            // previous end.
            at = text.find(chunk, found.empty() ? 0 : found.back().first + 1);
            found.emplace_back(at, at + chunk.size());
        }
        return found;
    };
    using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(chunk_text(""), std::vector<std::string>{""});
    EXPECT_EQ(spans(512), (Spans{{0, 512}}));
    // Chunks hold 512 characters and start 416 apart, so neighbours share 96. Two chunks reach 416
    // + 512 = 928, and one more character needs a third.
    EXPECT_EQ(spans(513), (Spans{{0, 512}, {416, 513}}));
    EXPECT_EQ(spans(928).size(), 2u);
    EXPECT_EQ(spans(929).size(), 3u);
    const Spans many = spans(100'000);
    ASSERT_EQ(many.size(), 16u);
    // At most 16 chunks are made: the last starts at 15 * 416 = 6240 and ends at 6752, and the
    // text beyond it is left out.
    EXPECT_EQ(many.back(), (std::pair<std::size_t, std::size_t>{6240, 6752}));

    std::string accents;
    for (int i = 0; i < 600; ++i) accents += "é";
    const auto chunks = chunk_text(accents);
    // Each "é" takes two bytes in UTF-8, so 512 characters make 1024 bytes. Counting bytes would
    // give three chunks and could cut a letter in half.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 1024u);
    EXPECT_EQ(chunks[1].size(), 2u * (600 - 416));
}

// One suffix goes at most, so "meetings" stops at "meeting". Words that would shrink below four
// letters stay whole, such as "cats", and "notes" loses only its "s" because "not" would be too
// short.
TEST(SearchDocuments, StemsOneSuffix) {
    const struct {
        const char* token;
        const char* stem;
    } cases[] = {
        {"information", "inform"}, {"testing", "test"}, {"classes", "class"}, {"tested", "test"},
        {"happiness", "happi"},    {"movement", "move"}, {"notes", "note"},   {"meetings", "meeting"},
        {"quickly", "quick"},      {"sing", "sing"},     {"cats", "cats"},    {"nation", "nation"},
        {"moment", "moment"},      {"ab", "ab"},         {"ss", "ss"},
    };
    for (const auto& c : cases) {
        const std::string_view token = c.token;
        const std::string_view stem = simple_stem(token);
        EXPECT_EQ(stem, c.stem) << c.token;
        // Compares addresses, not text: the stem points into the token's own storage and is valid
        // only as long as that is.
        EXPECT_EQ(stem.data(), token.data()) << "a prefix view of the token";
    }
}

TEST(SearchDocuments, BuildsQuotedFullTextTerms) {
    // Quotes keep words such as OR from being read as query operators, and joining with OR lets a
    // document match on a single word. Punctuation separates terms, but an underscore does not.
    EXPECT_EQ(build_fts5_query("how do I re-run sync?"), R"("how" OR "do" OR "I" OR "re" OR "run" OR "sync")");
    EXPECT_EQ(build_fts5_query("snake_case \"quoted\" é"), R"("snake_case" OR "quoted" OR "é")");
    EXPECT_EQ(build_fts5_query("?!. ,"), "");
    std::string twenty;
    std::string sixteen;
    for (int i = 0; i < 20; ++i) {
        twenty += "w" + std::to_string(i) + " ";
        if (i < 16) sixteen += std::string(i ? " OR " : "") + "\"w" + std::to_string(i) + "\"";
    }
    // Only the first 16 terms are kept, so w16 to w19 drop out.
    EXPECT_EQ(build_fts5_query(twenty), sixteen);
}

}  // namespace
