/*
 * Decodes the output of a box check into a report. decodeBoxDoctorReport() parses the text and
 * picks the object that holds the report, readBoxDoctorReport() fills the fields, and it hands
 * each tool entry to readBoxCliCheck(). The box itself goes through the same reader as the box
 * list, so both follow the same rules for required fields.
 */
#include "records/box_doctor.hpp"

namespace olto_app::records {

Read<BoxCliCheck> readBoxCliCheck(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "cli check"));
  BoxCliCheck check;
  OLTO_READ(check.tool, requiredText(*object, "tool"));
  OLTO_READ(check.found, flagFalseIfAbsent(*object, "found"));
  OLTO_READ(check.resolved_path, optionalText(*object, "resolved_path"));
  OLTO_READ(check.shimmed, flagFalseIfAbsent(*object, "shimmed"));
  return check;
}

Read<BoxDoctorReport> readBoxDoctorReport(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "doctor report"));
  BoxDoctorReport report;
  OLTO_READ(report.box, optionalRecord<BoxEntry>(*object, "box", readBoxEntry));
  OLTO_READ(report.bin_dir, optionalText(*object, "bin_dir"));
  OLTO_READ(std::optional<std::vector<BoxCliCheck>> checks,
            optionalRecordList<BoxCliCheck>(*object, "cli_checks", readBoxCliCheck));
  // An absent list becomes an empty one, so afterwards the two cannot be told apart; the warnings
  // below work the same way.
  report.cli_checks = std::move(checks).value_or(std::vector<BoxCliCheck>());
  OLTO_READ(report.mcp_enabled_count, optionalInteger(*object, "mcp_enabled_count"));
  OLTO_READ(report.mcp_total_count, optionalInteger(*object, "mcp_total_count"));
  OLTO_READ(report.excluded_bloat_count, optionalInteger(*object, "excluded_bloat_count"));
  OLTO_READ(const std::optional<bool> healthy, optionalFlag(*object, "healthy"));
  // The outer test is on presence, the inner one on the value: an absent flag gives unknown, while
  // a present false gives unhealthy.
  report.verdict = !healthy ? DoctorVerdict::unknown : *healthy ? DoctorVerdict::healthy : DoctorVerdict::unhealthy;
  OLTO_READ(std::optional<std::vector<std::string>> warnings, optionalTextList(*object, "warnings"));
  report.warnings = std::move(warnings).value_or(std::vector<std::string>());
  return report;
}

Read<BoxDoctorReport> decodeBoxDoctorReport(std::string_view output) {
  OLTO_READ(const nlohmann::json document, parseDocument(output));
  if (document.is_object()) {
    if (const nlohmann::json* data = member(document, "data")) {
      // Once "data" is found its result is final, with no second try on the outer object. A
      // document that is not an object skips this branch and meets requireObject() in the reader.
      return readBoxDoctorReport(*data);
    }
  }
  return readBoxDoctorReport(document);
}

}  // namespace olto_app::records
