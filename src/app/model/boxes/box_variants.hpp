#pragma once

#include <QVariantList>
#include <QVariantMap>

#include "model/support/qt_text.hpp"
#include "records/box_arguments.hpp"
#include "records/box_templates.hpp"
#include "records/tool_presets.hpp"

namespace olto_app {

// The template records as the wizard and the gallery read them: the
// program's member names plus the records' derived display values.
QVariantMap boxTemplateVariant(const records::BoxTemplate& boxTemplate);
QVariantMap mcpToolVariant(const records::McpToolInfo& tool);
QVariantMap toolSectionVariant(const records::ToolSection& section);

// A new box's request from the wizard's map: "name", "description",
// "templateId", "mcpToolsOverride", "cliToolsOverride", "grantProfileOverride"
// (a profile's word), "agents", "activate". An absent or null override is not
// sent; an unknown profile word is none.
records::CreateBoxRequest createBoxRequest(const QVariantMap& request);

}  // namespace olto_app
