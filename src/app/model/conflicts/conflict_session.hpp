#pragma once

#include <map>
#include <set>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "model/conflicts/conflict_commands.hpp"
#include "model/conflicts/conflict_operation_list.hpp"
#include "model/conflicts/conflict_operation_presentation.hpp"

namespace olto_app {

// The review of one held-back agent commit while its sheet is open: the
// operations of its detail, a decision per operation (keep local, keep the
// agent's, or a merged text edited in the sheet or in the user's editor),
// the head texts read for them, and the one commit of all decisions. It
// lives as long as the sheet; a sheet opened again starts empty.
class ConflictSession : public QObject {
  Q_OBJECT
  Q_PROPERTY(olto_app::ConflictCommands* commands READ commands WRITE setCommands NOTIFY commandsChanged FINAL)
  // The sheet's conflict: a detail of another one is not taken.
  Q_PROPERTY(QString conflictId READ conflictId WRITE setConflictId NOTIFY conflictIdChanged FINAL)
  // A protected-rule change: the agent's side is approved rather than kept.
  Q_PROPERTY(bool guardrail READ guardrail WRITE setGuardrail NOTIFY guardrailChanged FINAL)
  Q_PROPERTY(olto_app::ConflictOperationList* operations READ operationList CONSTANT FINAL)

  // The detail of the sheet's conflict is there.
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed FINAL)
  Q_PROPERTY(QString seededConflictId READ seededConflictId NOTIFY changed FINAL)
  Q_PROPERTY(QString reason READ reason NOTIFY changed FINAL)
  // Its conflict as the overview would list it.
  Q_PROPERTY(QVariantMap detailConflict READ detailConflict NOTIFY changed FINAL)
  Q_PROPERTY(QString revisionLine READ revisionLine NOTIFY changed FINAL)
  Q_PROPERTY(int count READ count NOTIFY changed FINAL)
  Q_PROPERTY(QString commitTitle READ commitTitle NOTIFY changed FINAL)
  Q_PROPERTY(QString agentTitle READ agentTitle NOTIFY guardrailChanged FINAL)

  // The selected operation: its position, whether there is one, how it is
  // shown, its decision.
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed FINAL)
  Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed FINAL)
  Q_PROPERTY(olto_app::ConflictOperationPresentation selectedOperation READ selectedOperation NOTIFY changed FINAL)
  Q_PROPERTY(QString selectedDecision READ selectedDecision NOTIFY changed FINAL)
  Q_PROPERTY(bool selectedIsTextWrite READ selectedIsTextWrite NOTIFY changed FINAL)
  Q_PROPERTY(bool agentKeepable READ selectedAgentKeepable NOTIFY changed FINAL)
  // Its head text ("" until read, and when unreadable), and whether a read
  // is on its way.
  Q_PROPERTY(QString localText READ localText NOTIFY changed FINAL)
  Q_PROPERTY(bool localUnreadable READ localUnreadable NOTIFY changed FINAL)
  Q_PROPERTY(bool loadingLocal READ loadingLocal NOTIFY changed FINAL)
  // The merged editor is shown in place of the diff (one flag for the sheet).
  Q_PROPERTY(bool showMergedEditor READ showMergedEditor NOTIFY changed FINAL)
  // The edited text when the decision is an edit, else the agent's text.
  Q_PROPERTY(QString mergedText READ mergedText NOTIFY changed FINAL)
  // Its merged text was handed to the user's editor: it can be reloaded.
  Q_PROPERTY(bool externalOpened READ externalOpened NOTIFY changed FINAL)

 public:
  explicit ConflictSession(QObject* parent = nullptr);

  ConflictCommands* commands() const { return commands_; }
  void setCommands(ConflictCommands* commands);
  QString conflictId() const { return conflictId_; }
  void setConflictId(const QString& conflictId);
  bool guardrail() const { return guardrail_; }
  void setGuardrail(bool guardrail);
  ConflictOperationList* operationList() { return &list_; }

  bool loaded() const { return loaded_; }
  QString seededConflictId() const { return seededConflictId_; }
  QString reason() const;
  QVariantMap detailConflict() const;
  QString revisionLine() const;
  int count() const { return static_cast<int>(ops_.size()); }
  QString commitTitle() const;
  QString agentTitle() const;
  int selectedIndex() const { return selected_; }
  bool hasSelection() const { return selected_ >= 0 && selected_ < count(); }
  ConflictOperationPresentation selectedOperation() const;
  QString selectedDecision() const;
  bool selectedIsTextWrite() const;
  bool selectedAgentKeepable() const;
  QString localText() const;
  bool localUnreadable() const;
  bool loadingLocal() const { return loadingLocal_; }
  bool showMergedEditor() const { return showMergedEditor_; }
  QString mergedText() const;
  bool externalOpened() const;

  const std::vector<records::ConflictCandidateOp>& operations() const { return ops_; }
  const OpDecisions& decisions() const { return decisions_; }
  records::OpResolution decisionOf(std::size_t position) const;
  // "keepLocal", "keepAgent" or "edited", and the word a chip shows for it.
  static QString decisionName(const records::OpResolution& decision);
  static QString decisionLabel(const records::OpResolution& decision);

  // Shows another operation; its head text is read when it has none yet.
  Q_INVOKABLE void select(int position);
  // The decision pills of the selected operation.
  Q_INVOKABLE void keepLocal();
  Q_INVOKABLE void keepAgent();
  // Shows the merged editor, starting an edit from the agent's text unless
  // the operation is edited already.
  Q_INVOKABLE void editMerged();
  // Text typed in the merged editor: the decision becomes an edit.
  Q_INVOKABLE void setMergedText(const QString& text);
  Q_INVOKABLE void allLocal();
  Q_INVOKABLE void allAgent();
  // Hands the selected operation's merged text to the user's editor.
  Q_INVOKABLE void openMergedInEditor();
  // Takes the text the user's editor left as the selected operation's edit;
  // an unreadable file changes nothing.
  Q_INVOKABLE void reloadExternal();
  // Resolves the conflict with every decision as it stands.
  Q_INVOKABLE void commit(bool allowInstruct);

 signals:
  void commandsChanged();
  void conflictIdChanged();
  void guardrailChanged();
  void changed();

 private:
  void detailChanged();
  void seed(const records::ConflictInspectDetail& detail);
  void loadLocalIfNeeded(int position);
  void headTextRead(int request, const QVariant& content);
  void decide(int position, records::OpResolution decision);
  void setEveryDecision(bool agentWherePossible);
  const records::ConflictCandidateOp* selectedOp() const;

  QPointer<ConflictCommands> commands_;
  QMetaObject::Connection detailConnection_;
  QMetaObject::Connection readConnection_;
  QString conflictId_;
  bool guardrail_ = false;
  ConflictOperationList list_{*this};

  bool loaded_ = false;
  QString seededConflictId_;
  std::vector<records::ConflictCandidateOp> ops_;
  int selected_ = 0;
  OpDecisions decisions_;
  std::map<int, QString> localTexts_;
  std::set<int> unreadable_;
  // Head reads on their way: request number to position.
  std::map<int, int> pendingReads_;
  bool loadingLocal_ = false;
  bool showMergedEditor_ = false;
  std::set<int> external_;
};

}  // namespace olto_app
