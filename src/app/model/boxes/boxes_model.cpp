/*
 * Runs the box commands through CommandSession and puts what they change into DriveModel. Reads
 * and tool-profile changes go through runRead, which decodes the output and hands the caller a
 * value or a friendly error. Actions on a box first claim the session with beginAction, run one
 * command, and must finish in endActionAndReload, which releases the session and refreshes the
 * drive. Replies arrive later, so callbacks carry copies of what they need rather than pointers
 * into the box list.
 */
#include "model/boxes/boxes_model.hpp"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <set>

#include "model/boxes/box_variants.hpp"
#include "model/session/folder_handoff.hpp"
#include "text/shell_words.hpp"

namespace olto_app {

namespace {

QStringList commandLine(const records::Arguments& arguments) { return qStringList(arguments); }

// An envelope read from the output, resolved into its data.
template <class Reader>
auto decodeResolved(const QByteArray& output, Reader reader)
    -> records::Read<decltype(reader(std::declval<const nlohmann::json&>())->resolved())> {
  // Parsing and reading the envelope can each fail; the first failure ends the chain and its error
  // is returned as it stands, so callers check a single result.
  const auto document = records::parseDocument(output.toStdString());
  if (!document) {
    return std::unexpected(document.error());
  }
  const auto envelope = reader(*document);
  if (!envelope) {
    return std::unexpected(envelope.error());
  }
  return envelope->resolved();
}

records::Read<records::BoxesListData> decodeBoxList(const QByteArray& output) {
  return decodeResolved(output, records::readBoxesEnvelope);
}

records::Read<records::BoxTemplatesData> decodeTemplates(const QByteArray& output) {
  return decodeResolved(output, records::readBoxTemplatesEnvelope);
}

QString quoted(const std::string& name) { return u'"' + qText(name) + u'"'; }

// Leaves a good value alone and turns the reader's error into the same kind of friendly text a
// failed command gives, so a caller of runRead sees one form of error.
template <class T>
std::expected<T, QString> friendlyRead(records::Read<T> read) {
  if (!read) {
    return std::unexpected(CommandSession::friendly(qText(read.error())));
  }
  return std::move(*read);
}

std::expected<std::optional<records::BoxEntry>, QString> decodeBox(const QByteArray& output) {
  return records::decodeBoxReply(output.toStdString());
}

// One command whose reply the caller reads; a failed command is its friendly text.
template <class T, class Decode>
void runRead(CommandSession& session, const QStringList& arguments, QObject* context, BoxesModel::Reply<T> reply,
             Decode decode) {
  // Nothing here calls beginAction, so a read neither claims the session nor has to release it.
  // The output of a failed command is never decoded; the reply gets the error instead.
  session.run(arguments, context,
              [reply = std::move(reply), decode = std::move(decode)](const bridge::CommandOutcome& outcome) {
                if (!outcome.succeeded) {
                  reply(std::unexpected(CommandSession::friendly(outcome.error)));
                  return;
                }
                reply(decode(outcome.output));
              });
}

}  // namespace

// The session and the drive are held by reference and must outlive this model; the environment is
// its own copy.
BoxesModel::BoxesModel(CommandSession& session, DriveModel& drive, QProcessEnvironment environment, QObject* parent)
    : QObject(parent), session_(session), drive_(drive), environment_(std::move(environment)) {}

QString BoxesModel::execCommand(const QString& boxId) const {
  // An unset and an empty SHELL both read as an empty string here, and both fall back to sh.
  QString shell = environment_.value(QStringLiteral("SHELL"));
  if (shell.isEmpty()) {
    shell = QStringLiteral("sh");
  }
  // The id after "--": an id is never read as an option.
  return QStringLiteral("olto-drive boxes exec --allow-system-posix -- ") +
         qText(text::shellQuote(boxId.toStdString())) + u' ' + qText(text::shellQuote(shell.toStdString()));
}

bool BoxesModel::canOpenFolder(const QString& path) const { return !path.isEmpty() && QFileInfo(path).isDir(); }

void BoxesModel::openFolder(const QString& path) const {
  // Checks again at the moment of opening, since the folder may have gone since the screen last
  // asked. An empty path, a missing folder or a plain file does nothing.
  if (canOpenFolder(path)) {
    openFolderOrOfferPath(drive_.services(), session_, path, drive_.abbreviateHome(path));
  }
}

// The pointer leads into DriveModel's own records, so it holds only until the list is replaced.
// Use it before returning to the event loop, and copy the entry for anything a later callback
// needs.
const records::BoxEntry* BoxesModel::listedBox(const QString& boxId) const {
  const auto& boxes = drive_.boxRecords();
  const auto found = std::ranges::find(boxes, boxId.toStdString(), &records::BoxEntry::id);
  return found == boxes.end() ? nullptr : &*found;
}

void BoxesModel::showTemplates(const std::vector<records::BoxTemplate>& templates, int catalogueTotal) {
  drive_.boxes()->setTemplates(templates, catalogueTotal);
}

void BoxesModel::setBoxesLoading(bool loading) {
  if (boxesLoading_ != loading) {
    boxesLoading_ = loading;
    emit boxesLoadingChanged();
  }
}

void BoxesModel::setBoxesUnavailableMessage(const QString& message) {
  if (boxesUnavailableMessage_ != message) {
    boxesUnavailableMessage_ = message;
    emit boxesUnavailableMessageChanged();
  }
}

void BoxesModel::loadBoxes() {
  setBoxesLoading(true);
  // A message from an earlier failure would outlive the load that answers it.
  setBoxesUnavailableMessage({});
  session_.run({QStringLiteral("boxes"), QStringLiteral("list")}, this, [this](const bridge::CommandOutcome& outcome) {
    // A failed command is folded into the same result type as unreadable output, so one branch
    // below handles both.
    auto list = outcome.succeeded ? decodeBoxList(outcome.output)
                                  : records::Read<records::BoxesListData>(std::unexpected(outcome.error.toStdString()));
    if (list) {
      // Asked before the next statement moves the boxes out of the list that answers it.
      const std::optional<std::string> activeId = list->activeBoxId();
      drive_.setBoxes(std::move(list->boxes));
      // With no active box the id becomes an empty string.
      drive_.setActiveBoxId(qText(activeId.value_or(std::string())));
    } else if (drive_.boxRecords().empty()) {
      setBoxesUnavailableMessage(CommandSession::friendly(qText(list.error())));
    }
    // Set last, so whoever reacts to the end of loading finds the new list or the message in
    // place.
    setBoxesLoading(false);
  });
}

// Unlike loadBoxes, this leaves the loading flag and the unavailable message alone, and it lets
// the caller go on once the listing has answered.
void BoxesModel::reloadAfterChange(ReloadForm form, bool applyActive, std::function<void()> then) {
  session_.run({QStringLiteral("boxes"), QStringLiteral("list")}, this,
               [this, form, applyActive, then = std::move(then)](const bridge::CommandOutcome& outcome) {
                 auto list = outcome.succeeded ? decodeBoxList(outcome.output)
                                               : records::Read<records::BoxesListData>(std::unexpected(std::string()));
                 if (list) {
                   const std::optional<std::string> activeId =
                       form == ReloadForm::create ? list->activeBoxId() : list->active_box_id;
                   // Copied, not moved, because the search for the active box below still reads
                   // list->boxes.
                   drive_.setBoxes(list->boxes);
                   drive_.setActiveBoxId(qText(activeId.value_or(std::string())));
                   if (applyActive) {
                     // A box counts as active by its own flag or by matching the reply's id, and
                     // the first match wins. If none matches, the app keeps the workspace and
                     // mount it had.
                     const auto active = std::ranges::find_if(list->boxes, [&](const records::BoxEntry& box) {
                       return box.active || (list->active_box_id && box.id == *list->active_box_id);
                     });
                     if (active != list->boxes.end()) {
                       drive_.applyActiveBox(qText(active->workspace_path), qText(active->mount_path));
                     }
                   }
                 }
                 // Runs after a failed listing too. The callers end their busy action in here, so
                 // skipping it would leave the session claimed.
                 then();
               });
}

// Returns false when the session refuses the action; then no command runs and `finish` is never
// called. Once it returns true, `finish` has to end the action on success and on failure alike.
bool BoxesModel::startAction(const QString& busyText, const records::Arguments& arguments,
                             std::function<void(const bridge::CommandOutcome&)> finish) {
  if (!session_.beginAction(busyText)) {
    return false;
  }
  session_.run(commandLine(arguments), this, std::move(finish));
  return true;
}

// `loadList` is false where the list was just reloaded by reloadAfterChange or where the command
// failed and a new listing is not wanted. The drive is refreshed in both cases.
void BoxesModel::endActionAndReload(bool loadList) {
  session_.endAction();
  if (loadList) {
    loadBoxes();
  }
  drive_.refresh();
}

// The notice waits until the listing has answered, so it appears over the new list. It is shown
// even if that listing failed, because the fork or delete itself succeeded.
std::function<void(const bridge::CommandOutcome&)> BoxesModel::reloadingFinish(const QString& notice) {
  return [this, notice](const bridge::CommandOutcome& outcome) {
    if (!outcome.succeeded) {
      session_.show(CommandSession::friendly(outcome.error), true);
      endActionAndReload(false);
      return;
    }
    reloadAfterChange(ReloadForm::forkOrDelete, true, [this, notice] {
      session_.show(notice, false);
      endActionAndReload(false);
    });
  };
}

void BoxesModel::switchBox(const QString& boxId) {
  const records::BoxEntry* listed = listedBox(boxId);
  if (!listed) {
    return;
  }
  // A copy, since the reply comes after this method returns and the list may have been replaced by
  // then.
  const records::BoxEntry box = *listed;
  startAction(QStringLiteral("Switching to ") + qText(box.name) + u'…', records::switchBoxArguments(box),
              [this, box](const bridge::CommandOutcome& outcome) {
                if (outcome.succeeded) {
                  // The paths come from the copied entry, so the app moves to the box at once
                  // instead of waiting for the reload that follows.
                  drive_.applyActiveBox(qText(box.workspace_path), qText(box.mount_path));
                  drive_.setActiveBoxId(qText(box.id));
                  session_.show(QStringLiteral("Switched active box to ") + qText(box.name), false);
                } else {
                  session_.show(CommandSession::friendly(outcome.error), true);
                }
                endActionAndReload(true);
              });
}

void BoxesModel::toggleMount(const QString& boxId) {
  const records::BoxEntry* listed = listedBox(boxId);
  if (!listed) {
    return;
  }
  const records::BoxEntry box = *listed;
  const QString mountPath = qText(box.mount_path);
  // This action names the box's own workspace, ahead of the subcommand, because mounting works on
  // that workspace rather than on the registry.
  QStringList arguments{QStringLiteral("--workspace"), qText(box.workspace_path)};
  QString busyText;
  QString done;
  if (box.mounted) {
    busyText = QStringLiteral("Unmounting ") + qText(box.name) + u'…';
    arguments << QStringLiteral("unmount") << QStringLiteral("--destination") << mountPath;
    done = QStringLiteral("Unmounted ") + qText(box.name);
  } else {
    busyText = QStringLiteral("Mounting ") + qText(box.name) + u'…';
    // An unmounted box takes one of two routes. If its workspace exists it is mounted with
    // --native. If not, setup is run instead: a box with workspace /w and mount path /m gives
    // "--workspace /w setup --destination /m".
    if (box.workspace_exists) {
      arguments << QStringLiteral("mount") << QStringLiteral("--destination") << mountPath << QStringLiteral("--native");
    } else {
      arguments << QStringLiteral("setup") << QStringLiteral("--destination") << mountPath;
    }
    done = QStringLiteral("Mounted ") + qText(box.name) + QStringLiteral(" at ") + drive_.abbreviateHome(mountPath);
  }
  // Claims the session directly because the arguments are already a QStringList, while startAction
  // takes records::Arguments. The duty is the same: the callback must end the action.
  if (!session_.beginAction(busyText)) {
    return;
  }
  session_.run(arguments, this, [this, done](const bridge::CommandOutcome& outcome) {
    session_.show(outcome.succeeded ? done : CommandSession::friendly(outcome.error), !outcome.succeeded);
    endActionAndReload(true);
  });
}

void BoxesModel::forkBox(const QString& sourceId, const QString& newName, const QString& description) {
  const records::BoxEntry* source = listedBox(sourceId);
  if (!source) {
    return;
  }
  const auto arguments = records::forkBoxArguments(*source, newName.toStdString(), description.toStdString());
  // No arguments means the request was refused; returning here keeps the session from being
  // claimed for a command that will not run.
  if (!arguments) {
    return;
  }
  // Built now, while `source` still points at a listed entry; the callback runs after the list may
  // have changed.
  const QString notice =
      QStringLiteral("Forked ") + quoted(source->name) + QStringLiteral(" → ") + u'"' + newName.trimmed() + u'"';
  startAction(QStringLiteral("Forking ") + qText(source->name) + u'…', *arguments, reloadingFinish(notice));
}

void BoxesModel::renameBox(const QString& boxId, const QString& newName) {
  const records::BoxEntry* box = listedBox(boxId);
  if (!box) {
    return;
  }
  const auto arguments = records::renameBoxArguments(*box, newName.toStdString());
  if (!arguments) {
    return;
  }
  const QString notice = QStringLiteral("Renamed box to ") + u'"' + newName.trimmed() + u'"';
  startAction(QStringLiteral("Renaming…"), *arguments, [this, notice](const bridge::CommandOutcome& outcome) {
    session_.show(outcome.succeeded ? notice : CommandSession::friendly(outcome.error), !outcome.succeeded);
    // A rename reloads through loadBoxes and does not repoint the app at the active box, as a fork
    // or a delete does.
    endActionAndReload(true);
  });
}

void BoxesModel::deleteBox(const QString& boxId) {
  const records::BoxEntry* box = listedBox(boxId);
  if (!box) {
    return;
  }
  // The name has to be taken before the command runs: the reload that precedes the notice replaces
  // the list this entry belongs to.
  const QString notice = QStringLiteral("Deleted box ") + quoted(box->name);
  startAction(QStringLiteral("Deleting ") + qText(box->name) + u'…', records::deleteBoxArguments(*box),
              reloadingFinish(notice));
}

void BoxesModel::createBox(const records::CreateBoxRequest& request, std::function<void(bool)> onComplete) {
  const auto arguments = records::createBoxArguments(request);
  if (!arguments) {
    // Leaves without calling `onComplete`, so a caller must not wait for an answer to a refused
    // request.
    return;
  }
  const QString name = QString::fromStdString(request.name).trimmed();
  // The ids known before the command tell a new box from an older one of the same name. If "dev"
  // with id 1 is listed and a failed create leaves only that one, nothing was made; if "dev" with
  // id 2 appears beside it, the box exists.
  std::set<std::string> listedBefore;
  for (const records::BoxEntry& box : drive_.boxRecords()) {
    listedBefore.insert(box.id);
  }
  const auto agents = static_cast<qsizetype>(request.agents.size());
  const bool activate = request.activate;
  // Lets the code below report a result without checking each time whether the caller passed a
  // callback.
  const auto complete = [onComplete = std::move(onComplete)](bool created) {
    if (onComplete) {
      onComplete(created);
    }
  };
  // When the session is busy, startAction returns false and `complete` is never called.
  startAction(
      QStringLiteral("Creating ") + name + u'…', *arguments,
      [this, name, listedBefore, agents, activate, complete](const bridge::CommandOutcome& outcome) {
        // The program may fail after the box exists (binding an agent): the
        // list is loaded either way, and a new box of that name says which.
        reloadAfterChange(ReloadForm::create, activate, [this, name, listedBefore, agents, outcome, complete] {
          if (outcome.succeeded) {
            QString notice = QStringLiteral("Created zero-bloat box ") + u'"' + name + u'"';
            // One agent gives "bound 1 agent", three give "bound 3 agents", and none leaves this
            // part out.
            if (agents > 0) {
              notice += QStringLiteral(" · bound %1 agent%2").arg(agents).arg(agents == 1 ? "" : "s");
            }
            session_.show(notice, false);
            endActionAndReload(false);
            complete(true);
            return;
          }
          const std::string wanted = name.toStdString();
          const bool created = std::ranges::any_of(drive_.boxRecords(), [&](const records::BoxEntry& box) {
            return box.name == wanted && !listedBefore.contains(box.id);
          });
          // Both texts are shown as errors, but the first says the box is there and only the
          // binding failed.
          session_.show(created
                            ? QStringLiteral("Box ") + u'"' + name + u'"' +
                                  QStringLiteral(" created, binding failed: ") + CommandSession::friendly(outcome.error)
                            : CommandSession::friendly(outcome.error),
                        true);
          endActionAndReload(false);
          // Called after the action has ended, so the caller's reaction does not run inside it.
          complete(created);
        });
      });
}

void BoxesModel::fetchBoxTemplates(QObject* context, Reply<records::BoxTemplatesData> reply) {
  runRead<records::BoxTemplatesData>(session_, {QStringLiteral("boxes"), QStringLiteral("templates")}, context,
                                     std::move(reply),
                                     [](const QByteArray& output) { return friendlyRead(decodeTemplates(output)); });
}

void BoxesModel::runBoxDoctor(const QString& boxId, QObject* context, Reply<records::BoxDoctorReport> reply) {
  runRead<records::BoxDoctorReport>(
      session_, commandLine(records::boxDoctorArguments(boxId.toStdString())), context, std::move(reply),
      [](const QByteArray& output) { return friendlyRead(records::decodeBoxDoctorReport(output.toStdString())); });
}

void BoxesModel::updateBoxTools(const QString& boxId, const QStringList& mcpTools, const QStringList& cliTools,
                                records::AgentGrantProfile grantProfile, QObject* context,
                                Reply<std::optional<records::BoxEntry>> reply) {
  // The id goes to the program without a look in the list, unlike the actions above, so an
  // unlisted id is answered by the command itself and not silently ignored.
  runRead<std::optional<records::BoxEntry>>(
      session_,
      commandLine(records::updateBoxToolsArguments(boxId.toStdString(), stdStrings(mcpTools), stdStrings(cliTools),
                                                   grantProfile)),
      context, std::move(reply), decodeBox);
}

void BoxesModel::resetBoxToolsToTemplate(const QString& boxId, QObject* context,
                                         Reply<std::optional<records::BoxEntry>> reply) {
  runRead<std::optional<records::BoxEntry>>(session_, commandLine(records::resetBoxToolsArguments(boxId.toStdString())),
                                            context, std::move(reply), decodeBox);
}

void BoxesModel::saveBoxAsTemplate(const QString& boxId, const QString& name, const QString& tagline,
                                   QObject* context, Reply<std::optional<records::BoxTemplate>> reply) {
  runRead<std::optional<records::BoxTemplate>>(
      session_,
      commandLine(records::saveBoxAsTemplateArguments(boxId.toStdString(), name.toStdString(), tagline.toStdString())),
      context, std::move(reply), [](const QByteArray& output) {
        return std::expected<std::optional<records::BoxTemplate>, QString>(
            records::decodeBoxTemplateReply(output.toStdString()));
      });
}

void BoxesModel::deleteCustomTemplate(const QString& templateId, QObject* context, Reply<void> reply) {
  // The output is ignored, since a command that succeeded is the whole answer; a default
  // std::expected<void, QString> means success.
  runRead<void>(session_, commandLine(records::deleteCustomTemplateArguments(templateId.toStdString())), context,
                std::move(reply), [](const QByteArray&) { return std::expected<void, QString>(); });
}

}  // namespace olto_app
