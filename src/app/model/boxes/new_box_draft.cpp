/*
 * Turns a template choice and the user's edits into the request that creates a box. Setters only
 * store what they are given until componentComplete() seeds a template; from then on a late
 * template list or a new initial id can select one too. Selections go through select(), which
 * copies the template's profile into the draft, and profile edits go through customise(), whose
 * flag decides whether summary(), blocker() and request() look at the template or at the draft's
 * own copies. submit() only emits the request; the creator reports back through finishCreate().
 */
#include "model/boxes/new_box_draft.hpp"

#include <algorithm>

#include "model/boxes/box_variants.hpp"
#include "model/support/qt_text.hpp"
#include "records/box_arguments.hpp"
#include "records/tool_presets.hpp"

namespace olto_app {

namespace {

// The templates a wizard without a chosen one starts from, the first listed
// of these, else the list's first.
const QStringList kDefaultTemplateIds = {QStringLiteral("memory-hub"), QStringLiteral("blank")};

}  // namespace

NewBoxDraft::NewBoxDraft(QObject* parent) : QObject(parent) {}

// QML calls this once the object's initial properties are set, so templates and initialTemplateId
// are both in place whichever was assigned first. With an empty template list the seed emits
// nothing, and the signals here still announce the starting state.
void NewBoxDraft::componentComplete() {
  seedInitialTemplate();
  appeared_ = true;
  emit profileChanged();
  emit changed();
}

// Rebuilds the parsed templates from scratch, so Template pointers taken earlier dangle after
// this. The selection survives because it is held as an id and looked up again on use.
void NewBoxDraft::setTemplates(const QVariantList& templates) {
  templateMaps_ = templates;
  templates_.clear();
  for (const QVariant& entry : templates) {
    const QVariantMap map = entry.toMap();
    const QString profile = map.value(QStringLiteral("parsedGrantProfile")).toString();
    // An empty parsedGrantProfile with a grant_profile of "foo" gives profile "" and profileWord
    // "foo": the summary can still name the word, while a customised draft waits for a grant to be
    // picked.
    templates_.push_back(Template{map.value(QStringLiteral("id")).toString(),
                                  map.value(QStringLiteral("tagline")).toString(),
                                  map.value(QStringLiteral("mcp_tools")).toStringList(),
                                  map.value(QStringLiteral("cli_tools")).toStringList(), profile,
                                  profile.isEmpty() ? map.value(QStringLiteral("grant_profile")).toString() : profile});
  }
  emit templatesChanged();
  // A list arriving after the wizard opened seeds it, once.
  if (appeared_ && selectedTemplateId_.isEmpty()) {
    seedInitialTemplate();
    emit profileChanged();
  }
  emit changed();
}

// The catalogue matters to request(), which orders customised MCP tools with it, and so to
// commandLine(); changed() covers both.
void NewBoxDraft::setAllMcpTools(const QVariantList& tools) {
  allMcpTools_ = tools;
  emit changed();
}

void NewBoxDraft::setTotalMcpToolCount(int count) {
  if (count != totalMcpToolCount_) {
    totalMcpToolCount_ = count;
    emit changed();
  }
}

void NewBoxDraft::setBusy(const QString& busy) {
  if (busy != busy_) {
    busy_ = busy;
    emit changed();
  }
}

void NewBoxDraft::setAgents(const QVariantList& agents) {
  agents_ = agents;
  // Both signals are needed: offeredAgents notifies with agentsChanged, while everyOfferedSelected
  // depends on the offered count but notifies with changed.
  emit agentsChanged();
  emit changed();
}

void NewBoxDraft::setInitialTemplateId(const QString& templateId) {
  if (templateId == initialTemplateId_) {
    return;
  }
  initialTemplateId_ = templateId;
  // The hub reopening the wizard on another template while it is shown.
  if (appeared_) {
    // Passing false drops the user's profile edits, as a click on a card does. An id not in the
    // list leaves the current selection alone.
    if (const Template* chosen = templateWithId(templateId)) {
      select(*chosen, false);
    }
  }
  emit changed();
}

void NewBoxDraft::setName(const QString& name) {
  if (name != name_) {
    name_ = name;
    emit changed();
  }
}

void NewBoxDraft::setDescription(const QString& description) {
  if (description != description_) {
    description_ = description;
    emit changed();
  }
}

void NewBoxDraft::setActivate(bool activate) {
  if (activate != activate_) {
    activate_ = activate;
    emit changed();
  }
}

// The pointer refers into templates_ and holds until setTemplates() next runs. An empty id finds
// nothing, even if a listed template has no id; among duplicates the first wins.
const NewBoxDraft::Template* NewBoxDraft::templateWithId(const QString& templateId) const {
  if (templateId.isEmpty()) {
    return nullptr;
  }
  const auto found = std::ranges::find(templates_, templateId, &Template::id);
  return found == templates_.end() ? nullptr : &*found;
}

QString NewBoxDraft::selectedTagline() const {
  const Template* chosen = selectedTemplate();
  return chosen ? chosen->tagline : QString();
}

// Takes the recognised profile and not profileWord, so a template with an unknown word leaves
// grant_ empty.
void NewBoxDraft::applyTemplateDefaults(const Template& chosen) {
  grant_ = chosen.profile;
  mcpTools_ = chosen.mcpTools;
  cliTools_ = chosen.cliTools;
}

// A template the wizard picks by itself (keepCustomisation) never
// overwrites what the user customised before the list arrived.
void NewBoxDraft::select(const Template& chosen, bool keepCustomisation) {
  selectedTemplateId_ = chosen.id;
  // With keepCustomisation and earlier edits, only the selected id changes and customised_ stays
  // set, so the request carries the new template together with the user's own profile.
  if (!(keepCustomisation && customised_)) {
    applyTemplateDefaults(chosen);
  }
  if (!keepCustomisation) {
    customised_ = false;
  }
  // Emitted last, when id, profile and flag agree, because directly connected slots read them at
  // once.
  emit profileChanged();
  emit changed();
}

// A listed initial template wins; otherwise a fallback is chosen, at most once. An empty list
// returns without setting initialized_, so that a later list can still seed the draft.
void NewBoxDraft::seedInitialTemplate() {
  if (const Template* initial = templateWithId(initialTemplateId_)) {
    select(*initial, true);
    initialized_ = true;
    return;
  }
  if (initialized_ || templates_.empty()) {
    return;
  }
  // kDefaultTemplateIds sets the priority, not the list's order: "x", "blank", "memory-hub" gives
  // "memory-hub", "x", "blank" gives "blank", and "x" alone gives "x". front() relies on the empty
  // list having returned above.
  const Template* fallback = &templates_.front();
  for (const QString& id : kDefaultTemplateIds) {
    if (const Template* named = templateWithId(id)) {
      fallback = named;
      break;
    }
  }
  select(*fallback, true);
  initialized_ = true;
}

// Choosing the template already selected also discards the edits; an unknown id does nothing.
void NewBoxDraft::chooseTemplate(const QString& templateId) {
  if (const Template* chosen = templateWithId(templateId)) {
    select(*chosen, false);
  }
}

void NewBoxDraft::resetToTemplate() {
  if (const Template* chosen = selectedTemplate()) {
    select(*chosen, false);
  }
}

// Callers store their new value first, since the signals go out here. The flag is set even when
// the value equals the template's, and from then on the whole profile is sent.
void NewBoxDraft::customise() {
  customised_ = true;
  emit profileChanged();
  emit changed();
}

void NewBoxDraft::chooseGrant(const QString& profileWord) {
  grant_ = profileWord;
  customise();
}

void NewBoxDraft::editMcpTools(const QStringList& tools) {
  mcpTools_ = tools;
  customise();
}

void NewBoxDraft::editCliTools(const QStringList& tools) {
  cliTools_ = tools;
  customise();
}

// Of three reported agents with one detected, that one is offered; with none detected, all three
// are, so the list is empty only when no agent was reported.
QVariantList NewBoxDraft::offeredAgents() const {
  QVariantList detected;
  std::ranges::copy_if(agents_, std::back_inserter(detected), [](const QVariant& agent) {
    return agent.toMap().value(QStringLiteral("detected")).toBool();
  });
  return detected.isEmpty() ? agents_ : detected;
}

// Counts only, as chips checked by hand count the same.
bool NewBoxDraft::everyOfferedSelected() const { return selectedAgentIds_.size() == offeredAgents().size(); }

QString NewBoxDraft::selectedAgentsText() const { return plural(selectedAgentIds_.size(), QStringLiteral("agent")); }

void NewBoxDraft::toggleAgent(const QString& agentId) {
  if (selectedAgentIds_.contains(agentId)) {
    selectedAgentIds_.removeAll(agentId);
  } else {
    selectedAgentIds_.append(agentId);
  }
  emit changed();
}

void NewBoxDraft::toggleOfferedAgents() {
  // Must be read before the clear, as it counts the selection. With two agents offered, one
  // selected leads to both and two selected lead to none; with none offered, 0 equals 0 and the
  // selection stays empty.
  const bool clear = everyOfferedSelected();
  selectedAgentIds_.clear();
  if (!clear) {
    for (const QVariant& agent : offeredAgents()) {
      selectedAgentIds_.append(agent.toMap().value(QStringLiteral("id")).toString());
    }
  }
  emit changed();
}

QString NewBoxDraft::summary() const {
  const Template* chosen = selectedTemplate();
  // Without a template or edits, the whole catalogue counts as the box's tools: a total of 40
  // reads "40/40 MCP tools". The maximum below keeps the second number from falling under the
  // first, so 12 tools with a total still at 0 read "12/12".
  const qsizetype mcp = customised_ ? mcpTools_.size() : chosen ? chosen->mcpTools.size() : totalMcpToolCount_;
  const qsizetype cli = customised_ ? cliTools_.size() : chosen ? chosen->cliTools.size() : 0;
  const QString templateGrant = chosen ? chosen->profileWord : QStringLiteral("agent");
  // A customised draft whose grant is still empty shows the template's word instead of a blank.
  const QString grant = customised_ && !grant_.isEmpty() ? grant_ : templateGrant;
  QString line = QStringLiteral("Creates encrypted Box with %1/%2 MCP tools, ")
                     .arg(mcp)
                     .arg(std::max<qsizetype>(totalMcpToolCount_, mcp)) +
                 plural(cli, QStringLiteral("CLI runtime")) + QStringLiteral(", grant: ") + grant;
  if (!selectedAgentIds_.isEmpty()) {
    line += QStringLiteral(", binds ") + selectedAgentsText();
  }
  return line;
}

NewBoxDraft::Blocker NewBoxDraft::blocker() const {
  // Trimmed as in request(), so a name of spaces counts as blank.
  if (name_.trimmed().isEmpty()) {
    return Blocker::noName;
  }
  if (!busy_.isEmpty()) {
    return Blocker::busy;
  }
  // Checked only for customised drafts, since an untouched profile is not sent and the request
  // just names the template.
  if (customised_ && grant_.isEmpty()) {
    return Blocker::noGrant;
  }
  // Has to stay the last check: canSubmit() lets this reason through, so testing it earlier would
  // hide a missing grant and allow the submit.
  if (customised_ && mcpTools_.isEmpty()) {
    return Blocker::noMcpTools;
  }
  return Blocker::none;
}

bool NewBoxDraft::canSubmit() const {
  const Blocker reason = blocker();
  return reason == Blocker::none || reason == Blocker::noMcpTools;
}

QVariantMap NewBoxDraft::request() const {
  QStringList agents = selectedAgentIds_;
  // Selection order follows the user's clicks; sorting makes the same set of agents give the same
  // request.
  agents.sort();
  QVariantMap request{{QStringLiteral("name"), name_.trimmed()},
                      {QStringLiteral("description"), description_},
                      {QStringLiteral("agents"), agents},
                      {QStringLiteral("activate"), activate_}};
  if (!selectedTemplateId_.isEmpty()) {
    request.insert(QStringLiteral("templateId"), selectedTemplateId_);
  }
  // The profile goes as a whole or not at all.
  if (customised_) {
    // The catalogue's names are passed along with the chosen tools for ordering, whereas the CLI
    // tools go in just as they were edited.
    std::vector<std::string> catalogue;
    for (const QVariant& tool : allMcpTools_) {
      catalogue.push_back(tool.toMap().value(QStringLiteral("name")).toString().toStdString());
    }
    request.insert(QStringLiteral("mcpToolsOverride"),
                   qStringList(records::orderedMcpTools(catalogue, stdStrings(mcpTools_))));
    request.insert(QStringLiteral("cliToolsOverride"), cliTools_);
    request.insert(QStringLiteral("grantProfileOverride"), grant_);
  }
  return request;
}

// Built from the same request() that submit() emits, so the shown command follows the draft. When
// no arguments can be made, the list is empty.
QStringList NewBoxDraft::commandLine() const {
  const auto arguments = records::createBoxArguments(createBoxRequest(request()));
  return arguments ? qStringList(*arguments) : QStringList();
}

// Checks canSubmit() itself because QML can call it directly, whatever state the button is in.
void NewBoxDraft::submit() {
  if (canSubmit()) {
    emit createRequested(request());
  }
}

void NewBoxDraft::finishCreate(bool created) {
  if (created) {
    // The parameter hides the signal of the same name, hence this->.
    emit this->created();
  }
}

}  // namespace olto_app
