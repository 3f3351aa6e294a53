/*
 * Declares the app's C++ types to QML through small wrapper structs, so that the model classes
 * need no QML registration of their own. For a singleton, provideToQml stores a pointer in the
 * slot for its type, and the engine later calls the wrapper's create, which reads that slot
 * through qmlSingleton. The slots are shared by the whole process, so several engines get the same
 * objects. The other wrappers hold no code: their macros decide whether a type can be created by
 * name, only named, only known to the tools, or handled as a value.
 */
#pragma once

#include <QAbstractItemModel>
#include <QJSEngine>
#include <QtQml/qqml.h>

#include "model/app_models.hpp"
#include "model/agents/agent_card.hpp"
#include "model/agents/agent_list.hpp"
#include "model/agents/recall_hit_list.hpp"
#include "model/boxes/box_inspection.hpp"
#include "model/boxes/box_list.hpp"
#include "model/boxes/boxes_hub_session.hpp"
#include "model/boxes/boxes_hub_store.hpp"
#include "model/boxes/new_box_draft.hpp"
#include "model/boxes/template_card_presentation.hpp"
#include "model/boxes/template_gallery.hpp"
#include "model/conflicts/conflict_commands.hpp"
#include "model/conflicts/conflict_operation_list.hpp"
#include "model/conflicts/conflict_operation_presentation.hpp"
#include "model/conflicts/conflict_session.hpp"
#include "model/drive/drive_presentation.hpp"
#include "model/drive/handoff_list.hpp"
#include "model/history/revision_list.hpp"
#include "model/settings/recovery_key_presentation.hpp"
#include "model/settings/settings_presentation.hpp"
#include "model/settings/update_status.hpp"
#include "model/support/keyed_row_list.hpp"

class QQmlEngine;

// The models as the screens' module declares them at build time, so that
// qmllint and the QML compiler know every property the screens bind to. The
// app-wide models are singletons: each stands for the one instance of
// AppModels given to provideToQml before an engine loads a screen.
namespace olto_app {

// Call this before an engine first asks for a singleton: an engine keeps what create gave it, so a
// pointer stored later doesn't reach it.
void provideToQml(AppModels& models);

// The instance the singleton of type Model stands for.
template <typename Model>
Model*& qmlSingletonInstance() {
  // Each Model type has its own static slot, null until it is filled. The function returns a
  // reference to the pointer, which lets provideToQml assign through the call while qmlSingleton
  // only reads it.
  static Model* instance = nullptr;
  return instance;
}

// The common body of the create functions. The engine arguments go unused, because the instance
// exists already and doesn't depend on which engine asks.
template <typename Model>
Model* qmlSingleton(QQmlEngine*, QJSEngine*) {
  Model* model = qmlSingletonInstance<Model>();
  if (model != nullptr) {
    // The app owns its models: an engine going away must not delete them.
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
  }
  // Null when no instance was provided; no substitute is constructed.
  return model;
}

namespace qml {

// The pattern of the singleton wrappers: QML_FOREIGN names the class being registered,
// QML_NAMED_ELEMENT its name in QML, and the struct itself is never the object that the screens
// see.
struct CommandSessionSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::CommandSession)
  QML_NAMED_ELEMENT(CommandSession)
  QML_SINGLETON

 public:
  // The macros above leave the access private, so the "public:" is needed for the engine to reach
  // create. Having create makes the engine take the app's instance instead of constructing one.
  static CommandSession* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<CommandSession>(qml, js); }
};

struct SheetRouterSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::SheetRouter)
  QML_NAMED_ELEMENT(SheetRouter)
  QML_SINGLETON

 public:
  static SheetRouter* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<SheetRouter>(qml, js); }
};

// The screens reach the same DriveModel that the app's C++ side works on, so a change made on
// either side is seen by both.
struct DriveModelSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::DriveModel)
  QML_NAMED_ELEMENT(DriveModel)
  QML_SINGLETON

 public:
  static DriveModel* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<DriveModel>(qml, js); }
};

struct HandoffsModelSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::HandoffsModel)
  QML_NAMED_ELEMENT(HandoffsModel)
  QML_SINGLETON

 public:
  static HandoffsModel* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<HandoffsModel>(qml, js); }
};

struct AgentsModelSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::AgentsModel)
  QML_NAMED_ELEMENT(AgentsModel)
  QML_SINGLETON

 public:
  static AgentsModel* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<AgentsModel>(qml, js); }
};

struct RecallModelSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::RecallModel)
  QML_NAMED_ELEMENT(RecallModel)
  QML_SINGLETON

 public:
  static RecallModel* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<RecallModel>(qml, js); }
};

// The type given to qmlSingleton must be the one named in QML_FOREIGN, as it also selects the slot
// that is read.
struct ReleaseCheckSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::ReleaseCheck)
  QML_NAMED_ELEMENT(ReleaseCheck)
  QML_SINGLETON

 public:
  static ReleaseCheck* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<ReleaseCheck>(qml, js); }
};

struct AccountModelSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::AccountModel)
  QML_NAMED_ELEMENT(AccountModel)
  QML_SINGLETON

 public:
  static AccountModel* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<AccountModel>(qml, js); }
};

struct RecoveryModelSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::RecoveryModel)
  QML_NAMED_ELEMENT(RecoveryModel)
  QML_SINGLETON

 public:
  static RecoveryModel* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<RecoveryModel>(qml, js); }
};

struct BoxesModelSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::BoxesModel)
  QML_NAMED_ELEMENT(BoxesModel)
  QML_SINGLETON

 public:
  static BoxesModel* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<BoxesModel>(qml, js); }
};

struct HistoryModelSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::HistoryModel)
  QML_NAMED_ELEMENT(HistoryModel)
  QML_SINGLETON

 public:
  static HistoryModel* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<HistoryModel>(qml, js); }
};

struct FilePanelsSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::FilePanels)
  QML_NAMED_ELEMENT(FilePanels)
  QML_SINGLETON

 public:
  static FilePanels* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<FilePanels>(qml, js); }
};

struct BackupActionsSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::BackupActions)
  QML_NAMED_ELEMENT(BackupActions)
  QML_SINGLETON

 public:
  static BackupActions* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<BackupActions>(qml, js); }
};

// Same pattern as the others; only the length of the name breaks the line.
struct ConflictReviewModelSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::ConflictReviewModel)
  QML_NAMED_ELEMENT(ConflictReviewModel)
  QML_SINGLETON

 public:
  static ConflictReviewModel* create(QQmlEngine* qml, QJSEngine* js) {
    return qmlSingleton<ConflictReviewModel>(qml, js);
  }
};

struct LaunchAtLoginSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::LaunchAtLogin)
  QML_NAMED_ELEMENT(LaunchAtLogin)
  QML_SINGLETON

 public:
  static LaunchAtLogin* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<LaunchAtLogin>(qml, js); }
};

// AppActions.run takes a command and the menu it was chosen in; the two namespaces below give QML
// the names for both.
struct AppActionsSingleton {
  Q_GADGET
  QML_FOREIGN(olto_app::AppActions)
  QML_NAMED_ELEMENT(AppActions)
  QML_SINGLETON

 public:
  static AppActions* create(QQmlEngine* qml, QJSEngine* js) { return qmlSingleton<AppActions>(qml, js); }
};

// The app's commands and the menus they are chosen in, for AppActions.run.
namespace WindowActionNames {
// QML_FOREIGN_NAMESPACE takes the enums from the meta-object of window_action, so that namespace
// must itself carry Q_NAMESPACE and register its enums there. No value is repeated here.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(olto_app::window_action)
QML_NAMED_ELEMENT(WindowAction)
}  // namespace WindowActionNames

namespace ActionMenuNames {
// Registered apart from the commands so that QML reads the menus under a name of their own,
// ActionMenu.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(olto_app::action_menu)
QML_NAMED_ELEMENT(ActionMenu)
}  // namespace ActionMenuNames

// The screens make these themselves: the hub's session and store, the
// new-box wizard's draft, a conflict's review.
struct BoxesHubSessionType {
  // No QML_SINGLETON and no create: each use in a screen constructs a new object. That needs a
  // default constructor, so a required constructor argument would stop QML from creating the type.
  Q_GADGET
  QML_FOREIGN(olto_app::BoxesHubSession)
  QML_NAMED_ELEMENT(BoxesHubSession)
};

struct BoxesHubStoreType {
  Q_GADGET
  QML_FOREIGN(olto_app::BoxesHubStore)
  QML_NAMED_ELEMENT(BoxesHubStore)
};

// Each element holds a draft of its own, unlike the singletons, whose state is common to all
// screens.
struct NewBoxDraftType {
  Q_GADGET
  QML_FOREIGN(olto_app::NewBoxDraft)
  QML_NAMED_ELEMENT(NewBoxDraft)
};

struct ConflictSessionType {
  Q_GADGET
  QML_FOREIGN(olto_app::ConflictSession)
  QML_NAMED_ELEMENT(ConflictSession)
};

// The lists' base. No module of Qt 6.4 declares it to the tools: without it
// every list model (LineDiffRows, BoxList, ...) stays unresolved to qmllint
// and the QML compiler.
struct AbstractItemModelType {
  // Anonymous: the tools can resolve it as a base, but QML can neither name nor create it.
  Q_GADGET
  QML_FOREIGN(QAbstractItemModel)
  QML_ANONYMOUS
};

// The recall hits, the boxes, the templates, the revisions and the handoffs: the stand-ins of the screens' tests fill one.
struct RecallHitListType {
  Q_GADGET
  QML_FOREIGN(olto_app::RecallHitList)
  QML_NAMED_ELEMENT(RecallHitList)
};

// Being a named element, the list can be created in QML as well as received from a model's
// property.
struct BoxListType {
  Q_GADGET
  QML_FOREIGN(olto_app::BoxList)
  QML_NAMED_ELEMENT(BoxList)
};

struct TemplateGalleryType {
  Q_GADGET
  QML_FOREIGN(olto_app::TemplateGallery)
  QML_NAMED_ELEMENT(TemplateGallery)
};

struct RevisionListType {
  Q_GADGET
  QML_FOREIGN(olto_app::RevisionList)
  QML_NAMED_ELEMENT(RevisionList)
};

struct HandoffListType {
  Q_GADGET
  QML_FOREIGN(olto_app::HandoffList)
  QML_NAMED_ELEMENT(HandoffList)
};

// Types the screens only read or pass on.
struct KeyedRowListType {
  // Anonymous as well: QML can use such an object when a property hands it over, but can't declare
  // one.
  Q_GADGET
  QML_FOREIGN(olto_app::KeyedRowList)
  QML_ANONYMOUS
};

// Named yet uncreatable: a screen can declare a property of this type, while an attempt to create
// one fails with the message below.
struct ConflictCommandsType {
  Q_GADGET
  QML_FOREIGN(olto_app::ConflictCommands)
  QML_NAMED_ELEMENT(ConflictCommands)
  QML_UNCREATABLE("the conflict commands come from the app")
};

struct AgentListType {
  Q_GADGET
  QML_FOREIGN(olto_app::AgentList)
  QML_ANONYMOUS
};

struct ConflictOperationListType {
  Q_GADGET
  QML_FOREIGN(olto_app::ConflictOperationList)
  QML_ANONYMOUS
};

// From here on the types are values: QML copies them rather than sharing an object, and their
// names start in lower case, as QML requires of value types.
struct SheetScreenType {
  Q_GADGET
  QML_FOREIGN(olto_app::SheetScreen)
  QML_VALUE_TYPE(sheetScreen)
};

struct DrivePresentationType {
  Q_GADGET
  QML_FOREIGN(olto_app::DrivePresentation)
  QML_VALUE_TYPE(drivePresentation)
};

// A value has no change signals of its own, so a binding follows it through the notify signal of
// the property that holds it.
struct BoxCardFiguresType {
  Q_GADGET
  QML_FOREIGN(olto_app::BoxCardFigures)
  QML_VALUE_TYPE(boxCardFigures)
};

struct TemplateCategoryType {
  Q_GADGET
  QML_FOREIGN(olto_app::TemplateCategory)
  QML_VALUE_TYPE(templateCategory)
};

struct TemplateCardPresentationType {
  Q_GADGET
  QML_FOREIGN(olto_app::TemplateCardPresentation)
  QML_VALUE_TYPE(templateCardPresentation)
};

struct BoxDoctorFiguresType {
  Q_GADGET
  QML_FOREIGN(olto_app::BoxDoctorFigures)
  QML_VALUE_TYPE(boxDoctorFigures)
};

// The QML name, boxCliCheck, is shorter than the C++ one; screens must use the QML name.
struct BoxCliCheckPresentationType {
  Q_GADGET
  QML_FOREIGN(olto_app::BoxCliCheckPresentation)
  QML_VALUE_TYPE(boxCliCheck)
};

struct AgentCardPresentationType {
  Q_GADGET
  QML_FOREIGN(olto_app::AgentCardPresentation)
  QML_VALUE_TYPE(agentCardPresentation)
};

struct LatestHandoffType {
  Q_GADGET
  QML_FOREIGN(olto_app::LatestHandoff)
  QML_VALUE_TYPE(latestHandoff)
};

struct LatestRevisionType {
  Q_GADGET
  QML_FOREIGN(olto_app::LatestRevision)
  QML_VALUE_TYPE(latestRevision)
};

struct SettingsPresentationType {
  Q_GADGET
  QML_FOREIGN(olto_app::SettingsPresentation)
  QML_VALUE_TYPE(settingsPresentation)
};

struct RecoveryKeyPresentationType {
  Q_GADGET
  QML_FOREIGN(olto_app::RecoveryKeyPresentation)
  QML_VALUE_TYPE(recoveryKeyPresentation)
};

// Here too the QML name, conflictOperation, leaves out the "Presentation" of the C++ type.
struct ConflictOperationPresentationType {
  Q_GADGET
  QML_FOREIGN(olto_app::ConflictOperationPresentation)
  QML_VALUE_TYPE(conflictOperation)
};

// A new value type follows this same form, and its header must be included above, since
// QML_FOREIGN needs the complete type.
struct UpdateStatusType {
  Q_GADGET
  QML_FOREIGN(olto_app::UpdateStatus)
  QML_VALUE_TYPE(updateStatus)
};

}  // namespace qml

}  // namespace olto_app
