/*
 * Keeps the templates, the tool catalogue and each box's doctor result between commands, and hands
 * them out as variants and string lists. loadTemplates and runDoctor start a command on the model
 * and return at once; the reply later fills the fields and emits the matching signals. The
 * template list also goes through showTemplates, which keeps the gallery and the box cards on the
 * same list. While no model is set, loading, doctor runs and creation do nothing.
 */
#include "model/boxes/boxes_hub_store.hpp"

#include <algorithm>

#include "model/boxes/box_card_figures.hpp"
#include "model/boxes/box_variants.hpp"
#include "records/tool_presets.hpp"

namespace olto_app {

namespace {

// The set already iterates in ascending byte order without duplicates, so copying it gives a
// stable list.
QStringList sortedList(const std::set<std::string>& names) {
  return qStringList(std::vector<std::string>(names.begin(), names.end()));
}

}  // namespace

BoxesHubStore::BoxesHubStore(QObject* parent) : QObject(parent) {}

void BoxesHubStore::setModel(BoxesModel* model) {
  if (model_ != model) {
    model_ = model;
    emit modelChanged();
  }
}

// The gallery is updated even with no model set; only the box cards need one.
void BoxesHubStore::showTemplates() {
  gallery_.setTemplates(templates_, totalMcpToolCount());
  if (model_) {
    model_->showTemplates(templates_, totalMcpToolCount());
  }
}

QVariantList BoxesHubStore::templates() const {
  QVariantList list;
  for (const records::BoxTemplate& boxTemplate : templates_) {
    list.append(boxTemplateVariant(boxTemplate));
  }
  return list;
}

QVariantList BoxesHubStore::allMcpTools() const {
  QVariantList list;
  for (const records::McpToolInfo& tool : tools_) {
    list.append(mcpToolVariant(tool));
  }
  return list;
}

int BoxesHubStore::customTemplateCount() const {
  // Counts entries whose builtin is false: flags true, false, false give 2.
  return static_cast<int>(std::ranges::count(templates_, false, &records::BoxTemplate::builtin));
}

QString BoxesHubStore::doctorError(const QString& boxId) const {
  const auto found = doctorErrors_.find(boxId);
  return found == doctorErrors_.end() ? QString() : found->second;
}

int BoxesHubStore::totalMcpToolCount() const {
  // An empty catalogue, as before the first load, reports the default count instead of 0.
  return tools_.empty() ? kDefaultMcpToolCount : static_cast<int>(tools_.size());
}

void BoxesHubStore::setTemplatesLoading(bool loading) {
  if (templatesLoading_ != loading) {
    templatesLoading_ = loading;
    emit templatesLoadingChanged();
  }
}

void BoxesHubStore::setTemplatesError(const QString& error) {
  if (templatesError_ != error) {
    templatesError_ = error;
    emit templatesErrorChanged();
  }
}

void BoxesHubStore::loadTemplates() {
  if (!model_) {
    return;
  }
  setTemplatesLoading(true);
  setTemplatesError({});
  model_->fetchBoxTemplates(this, [this](std::expected<records::BoxTemplatesData, QString> loaded) {
    if (loaded) {
      templates_ = std::move(loaded->templates);
      emit templatesChanged();
      tools_ = std::move(loaded->all_mcp_tools);
      emit allMcpToolsChanged();
      // Comes after both lists are replaced, because it passes on the tool count as well as the
      // templates.
      showTemplates();
    } else {
      // A failed load keeps the templates and tools from the last good one.
      setTemplatesError(loaded.error());
    }
    setTemplatesLoading(false);
  });
}

void BoxesHubStore::runDoctor(const QString& boxId) {
  if (!model_) {
    return;
  }
  doctorLoadingIds_.insert(boxId);
  // Only the old error is cleared; an earlier report stays readable until a new one replaces it.
  doctorErrors_.erase(boxId);
  emit doctorChanged();
  model_->runBoxDoctor(boxId, this, [this, boxId](std::expected<records::BoxDoctorReport, QString> report) {
    if (report) {
      doctorReports_[boxId] = std::move(*report);
    } else {
      doctorErrors_[boxId] = report.error();
    }
    doctorLoadingIds_.erase(boxId);
    emit doctorChanged();
  });
}

void BoxesHubStore::forgetTemplate(const QString& templateId) {
  // An id that matches no template removes nothing, so no signal is sent.
  if (std::erase_if(templates_, [&](const records::BoxTemplate& t) { return t.id == templateId.toStdString(); }) > 0) {
    emit templatesChanged();
    showTemplates();
  }
}

QStringList BoxesHubStore::minimal5Preset() const { return sortedList(records::minimal5Preset(templates_, tools_)); }

QStringList BoxesHubStore::readOnly6Preset() const { return sortedList(records::readOnly6Preset(templates_, tools_)); }

QVariantList BoxesHubStore::groupedMcpTools(const QStringList& extraNames) const {
  const std::vector<std::string> extras = stdStrings(extraNames);
  QVariantList sections;
  for (const records::ToolSection& section :
       records::groupedMcpTools(tools_, std::set<std::string>(extras.begin(), extras.end()))) {
    sections.append(toolSectionVariant(section));
  }
  return sections;
}

QStringList BoxesHubStore::orderedMcpTools(const QStringList& selection) const {
  std::vector<std::string> catalogue;
  for (const records::McpToolInfo& tool : tools_) {
    catalogue.push_back(tool.name);
  }
  return qStringList(records::orderedMcpTools(catalogue, stdStrings(selection)));
}

void BoxesHubStore::createBox(const QVariantMap& request) {
  if (!model_) {
    return;
  }
  // createBox takes no context object that would drop a late reply, so the QPointer does that: it
  // turns null when the store is destroyed.
  model_->createBox(createBoxRequest(request), [store = QPointer<BoxesHubStore>(this)](bool created) {
    if (store) {
      emit store->createFinished(created);
    }
  });
}

}  // namespace olto_app
