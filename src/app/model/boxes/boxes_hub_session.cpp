/*
 * Holds the boxes hub's screen state and runs the actions its buttons start. Boxes are looked up
 * in the drive model's list, templates and doctor reports in the store, and changes go out through
 * the boxes model, whose replies come back to callbacks here. Most state is announced by one
 * shared changed signal, doctor results by doctorChanged. Two ids follow the inspector:
 * inspectedBoxId_ empties when it closes, while panelBoxId_ keeps the last box, and the drafts and
 * doctor getters work from the latter. Actions clear or flag their state and emit before calling
 * the model.
 */
#include "model/boxes/boxes_hub_session.hpp"

#include <algorithm>

#include "model/boxes/box_card_figures.hpp"
#include "model/boxes/boxes_model.hpp"
#include "model/drive/drive_model.hpp"
#include "model/support/qt_text.hpp"
#include "records/grant_profile.hpp"

namespace olto_app {

namespace {

const QString kDoctor = QStringLiteral("doctor");

}  // namespace

// Assigning an equal value emits nothing, which keeps a two-way bound text field from notifying
// itself in a loop. The template is private and used just in this source file, so its definition
// can live here.
template <typename Value>
void BoxesHubSession::change(Value& member, const Value& value) {
  if (member == value) {
    return;
  }
  member = value;
  emit changed();
}

BoxesHubSession::BoxesHubSession(QObject* parent) : QObject(parent) {
  connect(&store_, &BoxesHubStore::doctorChanged, this, &BoxesHubSession::doctorChanged);
  connect(&store_, &BoxesHubStore::templatesChanged, this, &BoxesHubSession::changed);
  // The total tool count goes into doctorFigures, so a newly loaded tool list has to refresh the
  // doctor properties as well.
  connect(&store_, &BoxesHubStore::allMcpToolsChanged, this, &BoxesHubSession::doctorChanged);
}

void BoxesHubSession::setBoxes(BoxesModel* boxes) {
  if (boxes_ == boxes) {
    return;
  }
  // The old model's session must be let go first, or its busy changes would go on refreshing this
  // hub after the switch.
  if (boxes_) {
    disconnect(&boxes_->session(), nullptr, this, nullptr);
  }
  boxes_ = boxes;
  store_.setModel(boxes);
  if (boxes_) {
    // canSaveTools and canSaveTemplate depend on idle(), so a busy change has to reach their
    // bindings through changed.
    connect(&boxes_->session(), &CommandSession::busyChanged, this, &BoxesHubSession::changed);
  }
  emit boxesChanged();
  emit changed();
}

void BoxesHubSession::setDrive(DriveModel* drive) {
  if (drive_ == drive) {
    return;
  }
  // On the first call the handle is still default constructed, and disconnecting that does
  // nothing.
  disconnect(listedConnection_);
  drive_ = drive;
  if (drive_) {
    listedConnection_ = connect(drive_->boxes(), &BoxList::boxesListed, this, &BoxesHubSession::boxesListed);
  }
  emit driveChanged();
  // Box lookups go through the drive model, so the new list is taken in at once instead of at its
  // next listing.
  boxesListed();
}

void BoxesHubSession::setSelectedTab(const QString& tab) {
  change(selectedTab_, tab);
}

void BoxesHubSession::setForkName(const QString& name) {
  change(forkName_, name);
}

void BoxesHubSession::setForkDescription(const QString& description) {
  change(forkDescription_, description);
}

void BoxesHubSession::setRenameText(const QString& text) {
  change(renameText_, text);
}

void BoxesHubSession::setDraftGrant(const QString& grant) {
  change(drafts_.grant, grant);
}

void BoxesHubSession::setDraftMcpTools(const QStringList& tools) {
  change(drafts_.mcp, tools);
}

void BoxesHubSession::setDraftCliTools(const QStringList& tools) {
  change(drafts_.cli, tools);
}

void BoxesHubSession::setTemplateName(const QString& name) {
  change(templateName_, name);
}

void BoxesHubSession::setTemplateTagline(const QString& tagline) {
  change(templateTagline_, tagline);
}

// No boxes model counts as idle, which is why the actions test boxes_ separately before calling
// it.
bool BoxesHubSession::idle() const { return !boxes_ || boxes_->session().idle(); }

// The pointer is borrowed from the drive model's list. Don't hold it across a request: the actions
// below copy the id and name they need into their callbacks, and those look the box up again.
const records::BoxEntry* BoxesHubSession::listedBox(const QString& boxId) const {
  return drive_ && !boxId.isEmpty() ? drive_->boxes()->box(boxId) : nullptr;
}

// Null when the box names no template or the store holds none with that id, for example before the
// templates have loaded. The result points into the store's own list, so use it at once.
const records::BoxTemplate* BoxesHubSession::templateOf(const records::BoxEntry& box) const {
  if (!box.template_id || box.template_id->empty()) {
    return nullptr;
  }
  const std::vector<records::BoxTemplate>& templates = store_.templateRecords();
  const auto found = std::ranges::find(templates, *box.template_id, &records::BoxTemplate::id);
  return found == templates.end() ? nullptr : &*found;
}

const records::BoxDoctorReport* BoxesHubSession::doctorReport() const {
  const auto& reports = store_.doctorReportRecords();
  const auto found = reports.find(panelBoxId_);
  return panelBoxId_.isEmpty() || found == reports.end() ? nullptr : &found->second;
}

// An empty MCP draft or grant blocks saving, but an empty CLI draft does not: 3 MCP tools and 0
// CLI tools can be saved once a grant is chosen and nothing is running.
bool BoxesHubSession::canSaveTools() const {
  return !savingTools_ && !drafts_.mcp.isEmpty() && idle() && !drafts_.grant.isEmpty();
}

bool BoxesHubSession::canSaveTemplate() const {
  return !templateName_.trimmed().isEmpty() && !savingTemplate_ && idle();
}

int BoxesHubSession::templateMcpCount() const {
  const records::BoxEntry* box = panelBox();
  const records::BoxTemplate* boxTemplate = box ? templateOf(*box) : nullptr;
  // The box's own list wins even when it is empty. A box with an empty list whose template has 12
  // tools counts 0; without a list of its own it counts 12; with neither list nor template the
  // drafts are counted.
  if (box && box->mcp_tools) {
    return static_cast<int>(box->mcp_tools->size());
  }
  return boxTemplate ? static_cast<int>(boxTemplate->mcp_tools.size()) : static_cast<int>(drafts_.mcp.size());
}

int BoxesHubSession::templateCliCount() const {
  const records::BoxEntry* box = panelBox();
  const records::BoxTemplate* boxTemplate = box ? templateOf(*box) : nullptr;
  if (box && box->cli_tools) {
    return static_cast<int>(box->cli_tools->size());
  }
  return boxTemplate ? static_cast<int>(boxTemplate->cli_tools.size()) : static_cast<int>(drafts_.cli.size());
}

// The grant worked out from the box and its template comes first; the draft stands in when that
// gives none or the box is not listed.
QString BoxesHubSession::templateGrant() const {
  const records::BoxEntry* box = panelBox();
  return box ? boxGrant(*box, templateOf(*box)).value_or(drafts_.grant) : drafts_.grant;
}

bool BoxesHubSession::doctorLoading() const { return store_.doctorLoading(panelBoxId_); }

QString BoxesHubSession::doctorError() const { return store_.doctorError(panelBoxId_); }

QString BoxesHubSession::doctorVerdict() const {
  const records::BoxDoctorReport* report = doctorReport();
  // A box never checked and a report without a clear verdict read the same here; hasDoctorReport
  // tells them apart.
  if (!report || report->verdict == records::DoctorVerdict::unknown) {
    return QStringLiteral("unknown");
  }
  return report->verdict == records::DoctorVerdict::healthy ? QStringLiteral("healthy") : QStringLiteral("unhealthy");
}

BoxDoctorFigures BoxesHubSession::doctorFigures() const {
  const records::BoxEntry* box = panelBox();
  return box ? boxDoctorFigures(doctorReport(), *box, store_.totalMcpToolCount()) : BoxDoctorFigures();
}

QVariantList BoxesHubSession::doctorChecks() const {
  QVariantList checks;
  if (const records::BoxDoctorReport* report = doctorReport()) {
    for (const records::BoxCliCheck& check : report->cli_checks) {
      checks.append(QVariant::fromValue(
          BoxCliCheckPresentation{qText(check.tool), check.found, check.shimmed, qText(check.resolved_path.value_or(std::string()))}));
    }
  }
  return checks;
}

QStringList BoxesHubSession::doctorWarnings() const {
  const records::BoxDoctorReport* report = doctorReport();
  return report ? qStringList(report->warnings) : QStringList();
}

// Notices are shown by the boxes model's session, so without a model they are dropped.
void BoxesHubSession::showNotice(const QString& text, bool error) const {
  if (boxes_) {
    boxes_->session().show(text, error);
  }
}

void BoxesHubSession::load() {
  if (boxes_) {
    boxes_->loadBoxes();
  }
  store_.loadTemplates();
}

void BoxesHubSession::refresh() {
  load();
  // Tests the inspected id, not the panel id, so an inspector that is folding away does not start
  // another check.
  if (!inspectedBoxId_.isEmpty() && inspectorMode_ == kDoctor) {
    store_.runDoctor(inspectedBoxId_);
  }
}

void BoxesHubSession::openCreator(const QString& templateId) {
  forkingBoxId_.clear();
  renamingBoxId_.clear();
  // Closing through inspect emits no changed signal; the one at the end announces all of these
  // fields together.
  inspect({});
  creatorInitialTemplateId_ = templateId;
  showCreator_ = true;
  selectedTab_ = QStringLiteral("boxes");
  emit changed();
}

void BoxesHubSession::closeCreator() {
  showCreator_ = false;
  creatorInitialTemplateId_.clear();
  emit changed();
}

void BoxesHubSession::creatorFinished() {
  selectedTab_ = QStringLiteral("boxes");
  closeCreator();
}

void BoxesHubSession::closeForms() {
  forkingBoxId_.clear();
  renamingBoxId_.clear();
  emit changed();
}

void BoxesHubSession::toggleFork(const QString& boxId) {
  const records::BoxEntry* box = listedBox(boxId);
  if (!box) {
    return;
  }
  renamingBoxId_.clear();
  inspect({});
  showCreator_ = false;
  // The same box again closes its form, another box moves the form there. The texts are refilled
  // either way, so a box named "web" starts from "web-fork" and earlier typing is lost.
  forkingBoxId_ = forkingBoxId_ == boxId ? QString() : boxId;
  forkName_ = qText(box->name) + QStringLiteral("-fork");
  forkDescription_ = qText(box->description.value_or(std::string()));
  emit changed();
}

void BoxesHubSession::toggleRename(const QString& boxId) {
  const records::BoxEntry* box = listedBox(boxId);
  if (!box) {
    return;
  }
  forkingBoxId_.clear();
  inspect({});
  showCreator_ = false;
  renamingBoxId_ = renamingBoxId_ == boxId ? QString() : boxId;
  renameText_ = qText(box->name);
  emit changed();
}

void BoxesHubSession::submitFork() {
  const QString name = forkName_.trimmed();
  // A blank name or a running action leaves the form open with its text intact.
  if (name.isEmpty() || !idle() || !boxes_) {
    return;
  }
  // The id is copied before the form closes, since clearing the field would otherwise send an
  // empty source.
  const QString source = forkingBoxId_;
  forkingBoxId_.clear();
  emit changed();
  boxes_->forkBox(source, name, forkDescription_);
}

void BoxesHubSession::submitRename() {
  const QString name = renameText_.trimmed();
  if (name.isEmpty() || !idle() || !boxes_) {
    return;
  }
  const QString boxId = renamingBoxId_;
  renamingBoxId_.clear();
  emit changed();
  boxes_->renameBox(boxId, name);
}

void BoxesHubSession::toggleInspector(const QString& boxId, const QString& mode) {
  // Both box and mode must match to close. The same box in another mode just switches tab, and
  // inspect then returns early, so unsaved drafts survive.
  if (inspectedBoxId_ == boxId && inspectorMode_ == mode) {
    closeInspector();
    return;
  }
  inspectorMode_ = mode;
  inspect(boxId);
  emit changed();
  if (mode == kDoctor) {
    store_.runDoctor(boxId);
  }
}

void BoxesHubSession::chooseInspectorMode(const QString& mode) {
  change(inspectorMode_, mode);
  // A report already held is shown again without a new check, unlike toggleInspector, which checks
  // each time it opens the doctor.
  if (mode == kDoctor && !hasDoctorReport()) {
    runDoctor();
  }
}

void BoxesHubSession::closeInspector() {
  inspect({});
  emit changed();
}

void BoxesHubSession::showSavedTemplate() {
  inspect({});
  selectedTab_ = QStringLiteral("templates");
  emit changed();
}

void BoxesHubSession::runDoctor() {
  if (!panelBoxId_.isEmpty()) {
    store_.runDoctor(panelBoxId_);
  }
}

// Emits no changed signal, so callers must do so afterwards. Opening the box already inspected
// does nothing, but reopening it after a close reloads its drafts and template fields, because the
// inspected id was emptied in between.
void BoxesHubSession::inspect(const QString& boxId) {
  if (inspectedBoxId_ == boxId) {
    return;
  }
  inspectedBoxId_ = boxId;
  // A closing inspector goes on showing its box until it has folded.
  if (boxId.isEmpty()) {
    return;
  }
  panelBoxId_ = boxId;
  savedTemplateName_.clear();
  templateName_.clear();
  templateTagline_.clear();
  draftedBox_.reset();
  if (const records::BoxEntry* box = panelBox()) {
    loadDrafts();
    templateName_ = qText(box->name) + QStringLiteral(" Template");
    templateTagline_ = qText(box->description.value_or(std::string()));
  }
  emit doctorChanged();
}

void BoxesHubSession::loadDrafts() {
  const records::BoxEntry* box = panelBox();
  if (!box) {
    return;
  }
  // A copy, not a pointer, so that boxesListed can compare a later listing with the values the
  // drafts came from.
  draftedBox_ = *box;
  drafts_ = boxToolDrafts(*box, templateOf(*box), store_.toolRecords());
}

void BoxesHubSession::boxesListed() {
  const records::BoxEntry* box = panelBox();
  // A listing that leaves the box as it was keeps the user's unsaved edits; any difference in its
  // record replaces them with fresh drafts. A box no longer listed leaves the drafts alone.
  if (box && draftedBox_ && *box != *draftedBox_) {
    loadDrafts();
  }
  // The cards' forms and the doctor read the boxes as listed now.
  emit changed();
  emit doctorChanged();
}

void BoxesHubSession::reloadAfterToolsChange(const QString& boxId) {
  boxes_->loadBoxes();
  if (drive_) {
    drive_->refresh();
  }
  store_.runDoctor(boxId);
}

void BoxesHubSession::saveToolProfile() {
  const records::BoxEntry* box = panelBox();
  if (!box || !boxes_ || !canSaveTools()) {
    return;
  }
  // The draft grant is free text, so it has to parse as a known profile before the request is
  // marked as running; returning after that would leave savingTools_ set.
  const auto profile = records::grantProfileFromRawValue(drafts_.grant.toStdString());
  if (!profile) {
    showNotice(QStringLiteral("Choose a grant profile for the box first"), true);
    return;
  }
  // Raised before the request goes out, which makes canSaveTools false and stops a second press
  // from sending the same save twice.
  savingTools_ = true;
  emit changed();
  // The tools, grant, id and name are copied now, so the notice reports what was sent even if the
  // drafts are edited while the reply is awaited.
  const QStringList mcp = store_.orderedMcpTools(drafts_.mcp);
  const QStringList cli = drafts_.cli;
  const QString grant = drafts_.grant;
  const QString boxId = qText(box->id);
  const QString name = qText(box->name);
  boxes_->updateBoxTools(boxId, mcp, cli, *profile, this,
                         [this, boxId, name, mcp, cli, grant](std::expected<std::optional<records::BoxEntry>, QString> saved) {
                           // A failed save shows its error and leaves the drafts as edited, ready
                           // for another try.
                           if (!saved) {
                             showNotice(saved.error(), true);
                           } else {
                             showNotice(QStringLiteral("Updated tool profile for %1 (%2 MCP · %3 CLI · %4)")
                                            .arg(name)
                                            .arg(mcp.size())
                                            .arg(cli.size())
                                            .arg(grant),
                                        false);
                             reloadAfterToolsChange(boxId);
                           }
                           // Lowered on success and failure alike; otherwise saving and resetting
                           // would both stay blocked.
                           savingTools_ = false;
                           emit changed();
                         });
}

void BoxesHubSession::resetToolsToTemplate() {
  const records::BoxEntry* box = panelBox();
  // Shares savingTools_ with saveToolProfile, so a save and a reset cannot overlap.
  if (!box || !boxes_ || savingTools_) {
    return;
  }
  savingTools_ = true;
  emit changed();
  const QString boxId = qText(box->id);
  const QString name = qText(box->name);
  boxes_->resetBoxToolsToTemplate(boxId, this, [this, boxId, name](std::expected<std::optional<records::BoxEntry>, QString> reset) {
    if (!reset) {
      showNotice(reset.error(), true);
    } else {
      // A reply that carries the box sets the drafts from it. Without one they come from the
      // listed box's template, and if that is not found either they stay as they are.
      if (*reset) {
        drafts_ = draftsAfterReply(drafts_, **reset);
      } else if (const records::BoxEntry* box = listedBox(boxId); box && templateOf(*box)) {
        drafts_ = templateDrafts(*templateOf(*box));
      }
      showNotice(QStringLiteral("Reset \"%1\" to its template defaults").arg(name), false);
      reloadAfterToolsChange(boxId);
    }
    savingTools_ = false;
    emit changed();
  });
}

void BoxesHubSession::saveTemplate() {
  const records::BoxEntry* box = panelBox();
  const QString name = templateName_.trimmed();
  if (!box || !boxes_ || !canSaveTemplate()) {
    return;
  }
  savingTemplate_ = true;
  emit changed();
  boxes_->saveBoxAsTemplate(qText(box->id), name, templateTagline_.trimmed(), this,
                            [this, name](std::expected<std::optional<records::BoxTemplate>, QString> saved) {
                              if (!saved) {
                                showNotice(saved.error(), true);
                              } else {
                                // The name comes from the template in the reply, which may be
                                // absent; the field is then empty and reads as nothing saved,
                                // though the notice still gives the name that was sent.
                                savedTemplateName_ = *saved ? qText((*saved)->name) : QString();
                                store_.loadTemplates();
                                showNotice(QStringLiteral("Saved reusable template \"%1\"").arg(name), false);
                              }
                              savingTemplate_ = false;
                              emit changed();
                            });
}

void BoxesHubSession::requestDeleteBox(const QString& boxId) {
  if (const records::BoxEntry* box = listedBox(boxId)) {
    // The name is stored with the id, so the confirmation can still show it if the box leaves the
    // list meanwhile.
    pendingDeleteBox_ = Named{boxId, qText(box->name)};
    emit changed();
  }
}

void BoxesHubSession::confirmDeleteBox() {
  if (!pendingDeleteBox_ || !idle() || !boxes_) {
    return;
  }
  // Copied first, because the reset below destroys the stored id that the delete still needs.
  const QString boxId = pendingDeleteBox_->id;
  if (inspectedBoxId_ == boxId) {
    inspect({});
  }
  pendingDeleteBox_.reset();
  emit changed();
  boxes_->deleteBox(boxId);
}

void BoxesHubSession::dismissDeleteBox() {
  pendingDeleteBox_.reset();
  emit changed();
}

void BoxesHubSession::requestDeleteTemplate(const QString& templateId, const QString& name) {
  // Nothing is looked up: the caller supplies both id and name, and a second request replaces the
  // first.
  pendingDeleteTemplate_ = Named{templateId, name};
  emit changed();
}

void BoxesHubSession::confirmDeleteTemplate() {
  if (!pendingDeleteTemplate_ || !boxes_) {
    return;
  }
  // The callback takes its own copy because the pending entry is cleared before the reply. Unlike
  // deleting a box, this does not wait for the session to be idle.
  const Named deleted = *pendingDeleteTemplate_;
  pendingDeleteTemplate_.reset();
  emit changed();
  boxes_->deleteCustomTemplate(deleted.id, this, [this, deleted](std::expected<void, QString> done) {
    if (!done) {
      showNotice(done.error(), true);
      return;
    }
    // Reached after a successful delete alone, so a refused one leaves the store's templates
    // untouched.
    store_.forgetTemplate(deleted.id);
    showNotice(QStringLiteral("Deleted custom template \"%1\"").arg(deleted.name), false);
    store_.loadTemplates();
  });
}

void BoxesHubSession::dismissDeleteTemplate() {
  pendingDeleteTemplate_.reset();
  emit changed();
}

}  // namespace olto_app
