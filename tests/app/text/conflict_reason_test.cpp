#include "text/conflict_reason.hpp"

#include <gtest/gtest.h>

namespace olto_app::text {
namespace {

// The planner's reason for a changed binding reads as a person would say
// it; any other reason, or one only like it, stays as the program gave it.
TEST(ConflictReasonText, SaysAChangedBindingInWords) {
  EXPECT_EQ(conflictReasonText("touched binding doc.txt changed since base revision"),
            "doc.txt changed in the drive after the agent started its edit");
  EXPECT_EQ(conflictReasonText("touched binding memory/a b.md changed since base revision"),
            "memory/a b.md changed in the drive after the agent started its edit");
  for (const char* kept : {"protected instruction paths require the instruct grant",
                           "touched binding  changed since base revision", "touched binding doc.txt changed", ""}) {
    EXPECT_EQ(conflictReasonText(kept), kept);
  }
}

}  // namespace
}  // namespace olto_app::text
