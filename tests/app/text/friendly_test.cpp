// The display line of the program's real error texts.

#include "text/friendly.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/platform_texts.hpp"

namespace olto_app::text {
namespace {

struct FriendlyCase {
  std::string error;
  std::string shown;
};

TEST(Friendly, ShowsTheMessageWithoutCodesOrKindPrefixes) {
  const std::vector<FriendlyCase> cases = {
      {"workspace is unavailable: invalid_request: invalid request: parent directory notes does not exist\n",
       "Parent directory notes does not exist"},
      {"not found: box 'x'\n", "Box 'x'"},
      {"conflict: conflict is already resolved\n", "Conflict is already resolved"},
      {"invalid request: the base revision is stale\n", "The base revision is stale"},
      {"integrity check failed: blob hash mismatch", "Blob hash mismatch"},
      {"internal error: internal_error: boom", "Boom"},
      {"workspace is unavailable: unavailable: workspace is unavailable: daemon stopped", "Daemon stopped"},
      {"error: unexpected argument '--bogus' found\n\nUsage: olto-drive mount [OPTIONS]\n\n"
       "For more information, try '--help'.\n",
       "Unexpected argument '--bogus' found"},
      {"first line\nsecond line\n\n  \n", "Second line"},
      {"first\n  indented last", "  indented last"},
      {"", "Something went wrong"},
      {"  \n\t", "Something went wrong"},
      {"unavailable: ", "Something went wrong"},
      {"élan vital", "Élan vital"},
  };
  for (const FriendlyCase& example : cases) {
    EXPECT_EQ(friendly(example.error), example.shown) << example.error;
  }
}

TEST(Friendly, AnyAuthorizationRefusalAsksToUnlock) {
  const std::string unlock(platformText("This Mac needs to be unlocked for the workspace"));
  EXPECT_EQ(unlock, "This computer needs to be unlocked for the workspace");
  EXPECT_EQ(friendly("workspace is unavailable: permission_denied: permission denied: local owner is not "
                     "authorized; run olto-drive auth login --passphrase-stdin"),
            unlock);
  EXPECT_EQ(friendly("authorization required"), unlock);
}

TEST(Friendly, KeepsACarriageReturnLineFeedInOneLine) {
  EXPECT_EQ(friendly("a\r\nb"), "A\r\nb");
}

TEST(PlatformTexts, NamesLinuxThingsAndLeavesOtherTextsAlone) {
  EXPECT_EQ(platformText("Open Active Box in Finder"), "Open Active Box in Files");
  EXPECT_EQ(platformText("Type your passphrase in Terminal, then press Return"),
            "Type your passphrase in the terminal, then press Enter");
  EXPECT_EQ(platformText("Sync Now"), "Sync Now");
}

}  // namespace
}  // namespace olto_app::text
