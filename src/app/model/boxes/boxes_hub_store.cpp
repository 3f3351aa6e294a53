#include "model/boxes/boxes_hub_store.hpp"

#include <QJSEngine>
#include <algorithm>

#include "model/boxes/box_card_figures.hpp"
#include "model/boxes/box_variants.hpp"
#include "records/tool_presets.hpp"

namespace olto_app {

namespace {

QStringList sortedList(const std::set<std::string>& names) {
  return qStringList(std::vector<std::string>(names.begin(), names.end()));
}

}  // namespace

BoxesHubStore::BoxesHubStore(QObject* parent) : QObject(parent) {}

void BoxesHubStore::setModel(QObject* model) {
  if (model_ != model) {
    model_ = model;
    emit modelChanged();
  }
}

BoxesModel* BoxesHubStore::boxes() const { return qobject_cast<BoxesModel*>(model_.data()); }

void BoxesHubStore::showTemplates() {
  gallery_.setTemplates(templates_, totalMcpToolCount());
  if (BoxesModel* model = boxes()) {
    model->showTemplates(templates_, totalMcpToolCount());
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

QVariantMap BoxesHubStore::doctorReports() const {
  QVariantMap map;
  for (const auto& [boxId, report] : doctorReports_) {
    map.insert(boxId, boxDoctorReportVariant(report));
  }
  return map;
}

QStringList BoxesHubStore::doctorLoadingIds() const {
  return QStringList(doctorLoadingIds_.begin(), doctorLoadingIds_.end());
}

QVariantMap BoxesHubStore::doctorErrors() const {
  QVariantMap map;
  for (const auto& [boxId, error] : doctorErrors_) {
    map.insert(boxId, error);
  }
  return map;
}

int BoxesHubStore::totalMcpToolCount() const {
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
  BoxesModel* model = boxes();
  if (!model) {
    return;
  }
  setTemplatesLoading(true);
  setTemplatesError({});
  model->fetchBoxTemplates(this, [this](std::expected<records::BoxTemplatesData, QString> loaded) {
    if (loaded) {
      templates_ = std::move(loaded->templates);
      emit templatesChanged();
      tools_ = std::move(loaded->all_mcp_tools);
      emit allMcpToolsChanged();
      showTemplates();
    } else {
      setTemplatesError(loaded.error());
    }
    setTemplatesLoading(false);
  });
}

void BoxesHubStore::runDoctor(const QString& boxId) {
  BoxesModel* model = boxes();
  if (!model) {
    return;
  }
  doctorLoadingIds_.insert(boxId);
  emit doctorLoadingIdsChanged();
  if (doctorErrors_.erase(boxId) > 0) {
    emit doctorErrorsChanged();
  }
  model->runBoxDoctor(boxId, this, [this, boxId](std::expected<records::BoxDoctorReport, QString> report) {
    if (report) {
      doctorReports_[boxId] = std::move(*report);
      emit doctorReportsChanged();
    } else {
      doctorErrors_[boxId] = report.error();
      emit doctorErrorsChanged();
    }
    doctorLoadingIds_.erase(boxId);
    emit doctorLoadingIdsChanged();
  });
}

QVariant BoxesHubStore::templateFor(const QString& templateId) const {
  if (templateId.isEmpty()) {
    return {};
  }
  const auto found = std::ranges::find(templates_, templateId.toStdString(), &records::BoxTemplate::id);
  return found == templates_.end() ? QVariant() : QVariant(boxTemplateVariant(*found));
}

void BoxesHubStore::forgetTemplate(const QString& templateId) {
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

void BoxesHubStore::answer(const QJSValue& callback, const QString& error, const QVariant& value) {
  if (!callback.isCallable()) {
    return;
  }
  QJSEngine* engine = qjsEngine(this);
  const QJSValue result = engine ? engine->toScriptValue(value) : QJSValue(QJSValue::NullValue);
  QJSValue(callback).call({QJSValue(error), value.isValid() ? result : QJSValue(QJSValue::NullValue)});
}

void BoxesHubStore::answerBox(const QJSValue& callback,
                              const std::expected<std::optional<records::BoxEntry>, QString>& box) {
  if (!box) {
    answer(callback, box.error(), {});
    return;
  }
  answer(callback, {}, *box ? QVariant(boxEntryVariant(**box)) : QVariant());
}

void BoxesHubStore::createBox(const QVariantMap& request, const QJSValue& onComplete) {
  BoxesModel* model = boxes();
  if (!model) {
    return;
  }
  model->createBox(createBoxRequest(request), [store = QPointer<BoxesHubStore>(this), onComplete](bool created) {
    if (store && onComplete.isCallable()) {
      QJSValue(onComplete).call({QJSValue(created)});
    }
  });
}

void BoxesHubStore::updateBoxTools(const QString& boxId, const QStringList& mcpTools, const QStringList& cliTools,
                                   const QString& grantProfile, const QJSValue& callback) {
  BoxesModel* model = boxes();
  if (!model) {
    return;
  }
  const auto profile = records::grantProfileFromRawValue(grantProfile.toStdString());
  if (!profile) {
    answer(callback, QStringLiteral("Choose a grant profile for the box first"), {});
    return;
  }
  model->updateBoxTools(boxId, mcpTools, cliTools, *profile, this,
                        [this, callback](auto box) { answerBox(callback, box); });
}

void BoxesHubStore::resetBoxToolsToTemplate(const QString& boxId, const QJSValue& callback) {
  BoxesModel* model = boxes();
  if (!model) {
    return;
  }
  model->resetBoxToolsToTemplate(boxId, this, [this, callback](auto box) { answerBox(callback, box); });
}

void BoxesHubStore::saveBoxAsTemplate(const QString& boxId, const QString& name, const QString& tagline,
                                      const QJSValue& callback) {
  BoxesModel* model = boxes();
  if (!model) {
    return;
  }
  model->saveBoxAsTemplate(boxId, name, tagline, this,
                           [this, callback](std::expected<std::optional<records::BoxTemplate>, QString> saved) {
                             if (!saved) {
                               answer(callback, saved.error(), {});
                               return;
                             }
                             answer(callback, {}, *saved ? QVariant(boxTemplateVariant(**saved)) : QVariant());
                           });
}

void BoxesHubStore::deleteCustomTemplate(const QString& templateId, const QJSValue& callback) {
  BoxesModel* model = boxes();
  if (!model) {
    return;
  }
  model->deleteCustomTemplate(templateId, this, [this, callback](std::expected<void, QString> deleted) {
    answer(callback, deleted ? QString() : deleted.error(), {});
  });
}

}  // namespace olto_app
