#pragma once

#include <QVariantList>
#include <QVariantMap>

#include "model/support/qt_text.hpp"
#include "records/box_arguments.hpp"
#include "records/box_doctor.hpp"
#include "records/box_entry.hpp"
#include "records/box_templates.hpp"
#include "records/tool_presets.hpp"

namespace olto_app {

// The box records as the screens read them: the program's member names,
// absent members left out, plus the records' derived display values. A
// revision is decimal text (exact past 2^53).
QVariantMap boxEntryVariant(const records::BoxEntry& box);
QVariantMap boxTemplateVariant(const records::BoxTemplate& boxTemplate);
QVariantMap mcpToolVariant(const records::McpToolInfo& tool);
QVariantMap toolSectionVariant(const records::ToolSection& section);
// "verdict" is "healthy", "unhealthy" or "unknown"; "healthy" is true only
// for the first.
QVariantMap boxDoctorReportVariant(const records::BoxDoctorReport& report);

// A new box's request from the wizard's map: "name", "description",
// "templateId", "mcpToolsOverride", "cliToolsOverride", "grantProfileOverride"
// (a profile's word), "agents", "activate". An absent or null override is not
// sent; an unknown profile word is none.
records::CreateBoxRequest createBoxRequest(const QVariantMap& request);


}  // namespace olto_app
