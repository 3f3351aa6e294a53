#include "text/shell_words.hpp"

#include <gtest/gtest.h>

namespace olto_app::text {
namespace {

TEST(ShellQuote, MakesOneWordOfAnyText) {
  EXPECT_EQ(shellQuote("abc"), "'abc'");
  EXPECT_EQ(shellQuote(""), "''");
  EXPECT_EQ(shellQuote("a'b"), "'a'\\''b'");
  EXPECT_EQ(shellQuote("$HOME \"x\" \\"), "'$HOME \"x\" \\'");
}

TEST(AbbreviateHome, AbbreviatesOnlyTheHomeDirectoryAndBelow) {
  EXPECT_EQ(abbreviateHome("/home/ann", "/home/ann"), "~");
  EXPECT_EQ(abbreviateHome("/home/ann/OltoDrive", "/home/ann"), "~/OltoDrive");
  EXPECT_EQ(abbreviateHome("/home/anne/OltoDrive", "/home/ann"), "/home/anne/OltoDrive");
  EXPECT_EQ(abbreviateHome("/srv/drive", "/home/ann"), "/srv/drive");
}

}  // namespace
}  // namespace olto_app::text
