#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/box_entry.hpp"
#include "records/json_fields.hpp"

namespace olto_app::records {

// One command-line tool of a box: found on the host, shimmed into the box.
struct BoxCliCheck {
  std::string tool;
  bool found = false;
  std::optional<std::string> resolved_path;
  bool shimmed = false;

  bool operator==(const BoxCliCheck&) const = default;
};

// The program's overall verdict. A report that gives none is not healthy:
// it is shown as an unknown check.
enum class DoctorVerdict { healthy, unhealthy, unknown };

struct BoxDoctorReport {
  std::optional<BoxEntry> box;
  std::optional<std::string> bin_dir;
  std::vector<BoxCliCheck> cli_checks;
  std::optional<std::int64_t> mcp_enabled_count;
  std::optional<std::int64_t> mcp_total_count;
  std::optional<std::int64_t> excluded_bloat_count;
  DoctorVerdict verdict = DoctorVerdict::unknown;
  std::vector<std::string> warnings;

  bool operator==(const BoxDoctorReport&) const = default;
};

Read<BoxCliCheck> readBoxCliCheck(const nlohmann::json& value);
Read<BoxDoctorReport> readBoxDoctorReport(const nlohmann::json& value);

// `boxes doctor` output: the envelope's data, else the flat report. A
// "data" that is present but unreadable fails, never reads as healthy.
Read<BoxDoctorReport> decodeBoxDoctorReport(std::string_view output);

}  // namespace olto_app::records
