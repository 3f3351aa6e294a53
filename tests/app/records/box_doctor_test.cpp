// Doctor replies: the wrapped and flat shapes, the defaults, and the
// replies that must not read as healthy.

#include "records/box_doctor.hpp"

#include <gtest/gtest.h>

namespace olto_app::records {
namespace {

using nlohmann::json;

// The report sits under data here, and a key the reply leaves out stays an empty optional instead
// of taking an invented value.
TEST(BoxDoctor, ReadsTheWrappedReport) {
  const auto report = decodeBoxDoctorReport(json{
      {"ok", true},
      {"data",
       {{"healthy", false},
        {"warnings", {"rg not found"}},
        {"cli_checks", {{{"tool", "git"}, {"found", true}, {"shimmed", true}}}},
        {"mcp_enabled_count", 0}}}}.dump());
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->verdict, DoctorVerdict::unhealthy);
  EXPECT_EQ(report->warnings, std::vector<std::string>{"rg not found"});
  ASSERT_EQ(report->cli_checks.size(), 1u);
  // The JSON object has no key for the third member, so it must read as nullopt while the two
  // flags around it keep their sent values.
  EXPECT_EQ(report->cli_checks[0], (BoxCliCheck{"git", true, std::nullopt, true}));
  EXPECT_EQ(report->mcp_enabled_count, 0);
  // The reply sent zero for the enabled count and nothing for the total, so a zero that was sent
  // stays distinct from a count that is missing.
  EXPECT_FALSE(report->mcp_total_count.has_value());
}

// The id, name and path keys share the top level with the report. They must neither disturb the
// reading nor be gathered into the report's box member.
TEST(BoxDoctor, ReadsTheFlatReportBesideTheBoxFields) {
  const auto report = decodeBoxDoctorReport(
      R"({"id": "b1", "name": "B", "workspace_path": "/w", "mount_path": "/m", "healthy": true, "bin_dir": "/b"})");
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->verdict, DoctorVerdict::healthy);
  EXPECT_EQ(report->bin_dir, "/b");
  EXPECT_FALSE(report->box.has_value());
}

TEST(BoxDoctor, AReportWithoutAVerdictIsUnknownNotHealthy) {
  // Neither value of ok stands in for a verdict, and a null healthy counts as missing. Each of
  // these replies still reads, with unknown as its result.
  for (const char* output : {R"({"ok": false})", R"({"ok": true, "data": {}})", R"({"healthy": null})", "{}"}) {
    const auto report = decodeBoxDoctorReport(output);
    ASSERT_TRUE(report) << output;
    EXPECT_EQ(report->verdict, DoctorVerdict::unknown) << output;
    EXPECT_TRUE(report->cli_checks.empty());
    EXPECT_TRUE(report->warnings.empty());
  }
}

TEST(BoxDoctor, UnreadableRepliesFail) {
  // A verdict of the wrong type fails instead of becoming unknown. A check without its tool name
  // fails in both shapes, and so does a data member or a root that is an array.
  for (const char* output : {
           R"({"ok": true, "data": {"healthy": "yes"}})",
           R"({"ok": true, "data": {"healthy": true, "cli_checks": [{"found": true}]}})",
           R"({"cli_checks": [{"found": true}]})",
           R"({"ok": true, "data": []})",
           "[]",
           "not json",
       }) {
    EXPECT_FALSE(decodeBoxDoctorReport(output)) << output;
  }
}

}  // namespace
}  // namespace olto_app::records
