// The display line of the program's real error texts.

#include "text/friendly.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olto_app::text {
namespace {

struct FriendlyCase {
  std::string error;
  std::string shown;
};

// The texts of the kinds a user can act on stay: they say what was not found
// or what conflicted.
TEST(Friendly, ShowsTheMessageWithoutCodesOrUnhelpfulPrefixes) {
  const std::vector<FriendlyCase> cases = {
      {"workspace is unavailable: invalid_request: invalid request: parent directory notes does not exist\n",
       "Parent directory notes does not exist"},
      {"workspace is unavailable: not_found: not found: nosuch.txt\n", "Not found: nosuch.txt"},
      {"not found: box 'nosuch'\n", "Not found: box 'nosuch'"},
      {"not found: conflict\n", "Not found: conflict"},
      {"conflict: conflict is already resolved\n", "Conflict: conflict is already resolved"},
      {"invalid request: the base revision is stale\n", "The base revision is stale"},
      {"integrity check failed: blob hash mismatch", "Integrity check failed: blob hash mismatch"},
      {"internal error: internal_error: boom", "Internal error: internal_error: boom"},
      {"workspace is unavailable: unavailable: workspace is unavailable: daemon stopped",
       "Workspace is unavailable: daemon stopped"},
      {"unavailable: workspace is unavailable: daemon stopped", "Workspace is unavailable: daemon stopped"},
      // Each prefix in its turn: one uncovered by a later prefix stays.
      {"invalid request: workspace is unavailable: x", "Workspace is unavailable: x"},
      {"permission denied: permission denied: read-only grant", "Read-only grant"},
      // A message that only looks like a folded code further on is the user's.
      {"not found: a/not_found: not found: b", "Not found: a/not_found: not found: b"},
      {"error: unexpected argument '--bogus' found\n\nUsage: olto-drive mount [OPTIONS]\n\n"
       "For more information, try '--help'.\n",
       "Unexpected argument '--bogus' found"},
      {"error: unavailable: HOME directory is not set", "HOME directory is not set"},
      {"first line\nsecond line\n\n  \n", "Second line"},
      {"first\n  indented last", "  indented last"},
      {"", "Something went wrong"},
      {"  \n\t", "Something went wrong"},
      {"élan vital", "Élan vital"},
      {"ßtraße", "SStraße"},
      {"ǆemal", "Ǆemal"},
  };
  for (const FriendlyCase& example : cases) {
    EXPECT_EQ(friendly(example.error), example.shown) << example.error;
  }
}

TEST(Friendly, AnyAuthorizationRefusalAsksToUnlock) {
  const std::string unlock = "This computer needs to be unlocked for the workspace";
  EXPECT_EQ(friendly("workspace is unavailable: permission_denied: permission denied: local owner is not "
                     "authorized; run olto-drive auth login --passphrase-stdin"),
            unlock);
  EXPECT_EQ(friendly("authorization required"), unlock);
}

TEST(Friendly, KeepsACarriageReturnLineFeedInOneLine) {
  EXPECT_EQ(friendly("a\r\nb"), "A\r\nb");
}

}  // namespace
}  // namespace olto_app::text
