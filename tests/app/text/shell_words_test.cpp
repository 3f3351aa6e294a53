/*
 * Compares exact output of the helpers that turn text into one shell word and show the home
 * directory as a tilde. The cases centre on where a path starts and ends, because a sibling that
 * merely shares the home's prefix must stay spelled out.
 */
#include "text/shell_words.hpp"

#include <gtest/gtest.h>

namespace olto_app::text {
namespace {

TEST(ShellQuote, MakesOneWordOfAnyText) {
  EXPECT_EQ(shellQuote("abc"), "'abc'");
  EXPECT_EQ(shellQuote(""), "''");
  // A single quote cannot stand inside single quotes, so the quoted stretch is closed, an escaped
  // quote added and a new stretch opened.
  EXPECT_EQ(shellQuote("a'b"), "'a'\\''b'");
  EXPECT_EQ(shellQuote("$HOME \"x\" \\"), "'$HOME \"x\" \\'");
}

TEST(AbbreviateHome, AbbreviatesOnlyTheHomeDirectoryAndBelow) {
  EXPECT_EQ(abbreviateHome("/home/ann", "/home/ann"), "~");
  EXPECT_EQ(abbreviateHome("/home/ann/OltoDrive", "/home/ann"), "~/OltoDrive");
  EXPECT_EQ(abbreviateHome("/home/anne/OltoDrive", "/home/ann"), "/home/anne/OltoDrive");
  EXPECT_EQ(abbreviateHome("/srv/drive", "/home/ann"), "/srv/drive");
}

TEST(AbbreviateHome, AbbreviatesEachHomePathInAMessage) {
  struct Case {
    const char* message;
    const char* home;
    const char* shown;
  };
  // A home with a trailing slash works like one without, a match must start a path (x/home/ann/y
  // stays), and a home of "/" abbreviates nothing.
  const Case cases[] = {
      {"edits in /home/ann/TinyDrive were not committed: No space left on device (os error 28)", "/home/ann",
       "edits in ~/TinyDrive were not committed: No space left on device (os error 28)"},
      {"/home/ann/a and '/home/ann/b c' (/home/ann)", "/home/ann/", "~/a and '~/b c' (~)"},
      {"/home/anne/x, x/home/ann/y and /home/annex", "/home/ann", "/home/anne/x, x/home/ann/y and /home/annex"},
      {"/srv/drive is gone", "/home/ann", "/srv/drive is gone"},
      {"/home/ann: permission denied", "/home/ann", "~: permission denied"},
      {"the mount at /mnt/x is no longer served", "/", "the mount at /mnt/x is no longer served"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(abbreviateHomeIn(c.message, c.home), c.shown) << c.message;
  }
}

}  // namespace
}  // namespace olto_app::text
