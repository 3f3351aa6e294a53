// How left-out entries are told: a list of any length by its first few and
// a count of the rest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/mount/marker.hpp"

namespace {

namespace mount = quenlatch_store::mount;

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
