#pragma once

#include <vector>

#include <QObject>

#include "model/drive/handoff_list.hpp"
#include "records/handoffs.hpp"

namespace olto_app {

class CommandSession;
class DriveModel;

// The newest agent handoff of the open workspace (the drive screen shows at
// most one): loaded with every overview of an open workspace, emptied when
// the app turns to another workspace.
class HandoffsModel : public QObject {
  Q_OBJECT
  // As rows that a reload changes in place, newest first, with the newest
  // as the card shows it.
  Q_PROPERTY(olto_app::HandoffList* handoffs READ handoffList CONSTANT FINAL)

 public:
  HandoffsModel(CommandSession& session, const DriveModel& drive, QObject* parent = nullptr);

  const std::vector<records::HandoffRecord>& handoffs() const { return handoffs_; }
  HandoffList* handoffList() { return &handoffList_; }

  // Virtual: the screens' tests give a model that records them instead.
  Q_INVOKABLE virtual void loadHandoffs();
  // Copies the prompt that hands the newest handoff to another agent.
  Q_INVOKABLE virtual void copyHandoffPrompt();

 signals:
  // A load answered, or another workspace emptied the handoffs.
  void handoffsChanged();

 private:
  void setHandoffs(std::vector<records::HandoffRecord> handoffs);

  CommandSession& session_;
  const DriveModel& drive_;
  std::vector<records::HandoffRecord> handoffs_;
  HandoffList handoffList_;
};

}  // namespace olto_app
