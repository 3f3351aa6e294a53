// How left-out entries are told: each name on one line and told apart from
// its other Unicode forms, and a list of any length by its first few and a
// count of the rest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/mount/marker.hpp"

namespace {

namespace mount = quenlatch_store::mount;

std::string shown(const std::string& path) {
    const std::string text = mount::left_out_text({path, "why", false});
    const std::string lead = "entry ";
    const std::string tail = " is left out of the folder's commits: why";
    EXPECT_TRUE(text.starts_with(lead) && text.ends_with(tail)) << text;
    return text.substr(lead.size(), text.size() - lead.size() - tail.size());
}

TEST(LeftOutTexts, ALetterNotInNormalFormIsSpelledByItsCodePoints) {
    const struct {
        std::string path;
        std::string shown;
    } names[] = {
        {"caf\303\251.txt", "caf\303\251.txt"},                  // composed: as it is
        {"cafe\314\201.txt", "cafe\\u0301.txt"},                 // e and a combining acute
        {"dir/Re\314\201sume\314\201", "dir/Re\\u0301sume\\u0301"},
        {"a\314\201\314\243", "a\\u0301\\u0323"},                // marks out of their order
        {"q\314\203", "q\314\203"},                              // no composed form: as it is
        {"\341\204\200\341\205\241", "\\u1100\\u1161"},          // Hangul jamo that compose
        {"\342\204\253", "\\u212b"},                             // the angstrom sign, never kept
        {"\360\235\205\236", "\\U0001d15e"},                     // beyond the BMP
        {"\346\227\245\346\234\254", "\346\227\245\346\234\254"},
        {"next\302\205line", "next\\u0085line"},
        {"new\nline\t\007\\", "new\\nline\\t\\x07\\\\"},
        {"bad\377byte", "bad\377byte"},
    };
    for (const auto& [path, expected] : names) EXPECT_EQ(shown(path), expected) << path;
}

TEST(LeftOutTexts, AListIsToldByItsFirstFewAndACountOfTheRest) {
    std::vector<mount::LeftOutEntry> entries;
    const auto told = [&] { return mount::left_out_texts(entries); };
    EXPECT_EQ(told(), "");
    std::string all;
    for (int i = 0; i < int(mount::kLeftOutNamed); ++i) {
        entries.push_back({"p" + std::to_string(i), "why", false});
        all += (all.empty() ? "" : "; ") + mount::left_out_text(entries.back());
    }
    EXPECT_EQ(told(), all);
    entries.push_back({"one-more", "why", true});
    EXPECT_EQ(told(), all + "; and 1 more entry is left out");
    for (int i = 0; i < 1994; ++i) entries.push_back({"q" + std::to_string(i), "why", false});
    EXPECT_EQ(told(), all + "; and 1995 more entries are left out");
}

}  // namespace
