// Stored changes and actors read where they stand must agree with the full
// reader on every text they accept, and accept only the writer's own form.

#include <gtest/gtest.h>

#include "chain_builder.hpp"
#include "protocol/records/actor.hpp"
#include "protocol/records/change.hpp"
#include "store/sqlite/history/changes_in_place.hpp"

namespace store_test {
namespace {

namespace json = quenlatch_protocol::json;
namespace sqlite = quenlatch_store::sqlite;
using quenlatch_protocol::Actor;
using quenlatch_protocol::Change;

// Absent and empty both become an empty view, since the in-place reader's fields are compared
// without that distinction. The view points into the argument, which must outlive it.
std::string_view text_or_empty(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
}

// A fatal assertion returns from this helper alone, not from the calling test, but it keeps the
// lines below from dereferencing an entry that was not read.
void expect_same_entry(const std::optional<sqlite::EntryInPlace>& read, const std::optional<Entry>& decoded) {
    ASSERT_EQ(read.has_value(), decoded.has_value());
    if (!decoded) return;
    // The text read in place must equal what the writer gives for the decoded entry, byte for
    // byte, because it is this stored text that gets hashed.
    EXPECT_EQ(read->json, json::to_compact(*decoded));
    EXPECT_EQ(read->path, decoded->path);
    EXPECT_EQ(read->kind, decoded->kind);
    EXPECT_EQ(read->mode, decoded->mode);
    EXPECT_EQ(read->content_id, text_or_empty(decoded->content_id));
    EXPECT_EQ(read->symlink, text_or_empty(decoded->symlink));
}

TEST(ChangesInPlace, TheWritersFormReadsAsTheFullReaderReadsIt) {
    // Takes the numbers to their edges: the highest 32-bit mode, the largest number of 19 digits,
    // and a length too big for 32 bits.
    Entry large = file_entry("big.bin", "x", 0xffffffffu);
    large.node_version = 9'999'999'999'999'999'999u;  // 19 digits
    large.length = 1'234'567'890'123u;
    Entry without_ids = file_entry("bare.txt", "y");
    // Missing ids are left out of the text, while the empty id below is written as an empty
    // string; both must be accepted.
    without_ids.content_id.reset();
    without_ids.file_version.reset();
    Entry empty_ids = file_entry("empty-id.txt", "z");
    empty_ids.content_id = "";
    // Besides ordinary changes, these cover an empty list, a change with neither entry, multi-byte
    // names and the 0x7f character, which must be accepted unescaped.
    const std::vector<std::vector<Change>> histories = {
        {},
        {{"write", std::nullopt, file_entry("a.txt", "1")}},
        {{"write", file_entry("a.txt", "1"), file_entry("a.txt", "2")}, {"delete", dir_entry("old"), std::nullopt}},
        {{"symlink", std::nullopt, symlink_entry("link", "../target dir/é")}},
        {{"create_dir", std::nullopt, dir_entry("src")}, {"write", std::nullopt, large}},
        {{"write", std::nullopt, without_ids}, {"write", std::nullopt, empty_ids}},
        {{"move", file_entry("naïve/😀.txt", "1"), file_entry("目录/😀.txt", "1")}},
        {{"write", std::nullopt, file_entry("tab\x7f.txt", "1")}},
        {{"", std::nullopt, std::nullopt}},
    };
    for (const auto& changes : histories) {
        const std::string text = json::to_compact(changes);
        SCOPED_TRACE(text);
        std::vector<sqlite::ChangeInPlace> read;
        // Acceptance is asserted first, so that a reader which declined everything could not pass
        // by leaving the work to the full one.
        ASSERT_TRUE(sqlite::read_changes_in_place(text, read));
        const auto decoded = json::from_text<std::vector<Change>>(text);
        ASSERT_TRUE(decoded.has_value());
        ASSERT_EQ(read.size(), decoded->size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].operation, (*decoded)[i].operation);
            expect_same_entry(read[i].before, (*decoded)[i].before);
            expect_same_entry(read[i].after, (*decoded)[i].after);
        }
    }

    // The quotes force backslashes into the JSON text, so this actor takes the declining branch
    // below, while the other two are read in place.
    const Actor actor{"agent \"quoted\"", "", "task/1", "summary ✓"};
    for (const Actor& each : {Actor{"local-owner", "s", "t", "u"}, Actor{"", "", "", ""}, actor}) {
        const std::string text = json::to_compact(each);
        SCOPED_TRACE(text);
        sqlite::ActorInPlace read;
        // A text the writer escaped is left to the full reader.
        if (text.find('\\') != std::string::npos) {
            EXPECT_FALSE(sqlite::read_actor_in_place(text, read));
            continue;
        }
        ASSERT_TRUE(sqlite::read_actor_in_place(text, read));
        EXPECT_EQ(read.actor, each.actor);
        EXPECT_EQ(read.session, each.session);
        EXPECT_EQ(read.task, each.task);
        EXPECT_EQ(read.summary, each.summary);
    }
}

// Texts the full reader may well accept but the writer never gives: each is
// declined, so that its entries are never hashed as stored.
TEST(ChangesInPlace, EveryOtherTextIsDeclined) {
    // One valid text that most cases below alter in a single spot, so a refusal can be put down to
    // that alteration.
    const std::string write = json::to_compact(std::vector<Change>{{"write", std::nullopt, file_entry("a.txt", "1")}});
    // Replaces the first match only. The check names a pattern that is no longer in the text;
    // without it, replace would just throw for a position out of range.
    const auto edited = [&](std::string_view from, std::string_view to) {
        std::string text = write;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    Entry huge = file_entry("a.txt", "1");
    // The highest 64-bit value is valid, but has one digit more than the in-place reader takes.
    // Any number of 19 digits fits in 64 bits, whereas one of 20 may overflow.
    huge.node_version = 18'446'744'073'709'551'615u;  // 20 digits: left to the full reader
    // The patterns follow from file_entry("a.txt", "1"): mode 0644 is written as decimal 420, and
    // the one-byte seed gives the length "1", in quotes. 4294967296 is 2 to the power 32, one past
    // the highest mode. The surrogate bytes ed a0 80 would encode U+D800, which UTF-8 forbids.
    // Truncation drops the closing brace and bracket, while "not a list" strips the two outer
    // brackets and leaves the object whole.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"space before", " " + write},
        {"space after", write + " "},
        {"space inside", edited("\"path\":", "\"path\": ")},
        {"escaped letter", edited("a.txt", "\\u0061.txt")},
        {"escaped quote", edited("a.txt", "a\\\".txt")},
        {"absent entry as null", edited("{\"operation\":\"write\",", "{\"operation\":\"write\",\"before\":null,")},
        {"members reordered", edited("{\"operation\":\"write\",\"after\":", "{\"after\":")},
        {"unknown member", edited("\"kind\"", "\"colour\":\"red\",\"kind\"")},
        {"optional members reordered", edited("\"content_id\"", "\"symlink\":\"x\",\"content_id\"")},
        {"leading zero", edited("\"mode\":420", "\"mode\":0420")},
        {"signed length", edited("\"length\":\"1\"", "\"length\":\"+1\"")},
        {"length as a number", edited("\"length\":\"1\"", "\"length\":1")},
        {"mode above 32 bits", edited("\"mode\":420", "\"mode\":4294967296")},
        {"unknown kind", edited("\"kind\":\"file\"", "\"kind\":\"fifo\"")},
        {"twenty digits", json::to_compact(std::vector<Change>{{"write", std::nullopt, huge}})},
        {"control character", edited("a.txt", "a\x01.txt")},
        {"ill-formed UTF-8", edited("a.txt", "a\xc3.txt")},
        {"surrogate", edited("a.txt", "a\xed\xa0\x80.txt")},
        {"truncated", write.substr(0, write.size() - 2)},
        {"two lists", write + write},
        {"not a list", write.substr(1, write.size() - 2)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sqlite::ChangeInPlace> read;
        // Just the refusal is checked; what a declined text leaves in the output is not.
        EXPECT_FALSE(sqlite::read_changes_in_place(c.text, read));
    }
    sqlite::ActorInPlace actor;
    // In turn: the summary is missing, a space stands before the closing brace, and the session
    // comes ahead of the actor.
    for (const std::string text : {R"({"actor":"a","session":"","task":""})", R"({"actor":"a","session":"","task":"","summary":"" })",
                                   R"({"session":"","actor":"a","task":"","summary":""})"})
        EXPECT_FALSE(sqlite::read_actor_in_place(text, actor)) << text;
}

}  // namespace
}  // namespace store_test
