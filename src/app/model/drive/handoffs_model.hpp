#pragma once

#include <vector>

#include <QObject>
#include <QVariantList>

#include "records/handoffs.hpp"

namespace olto_app {

class CommandSession;
class DriveModel;

// The newest agent handoff of the open workspace (the drive screen shows at
// most one): loaded with every overview of an open workspace, emptied when
// the app turns to another workspace.
class HandoffsModel : public QObject {
  Q_OBJECT
  // As maps of the program's members, newest first.
  Q_PROPERTY(QVariantList handoffs READ handoffsVariant NOTIFY handoffsChanged)

 public:
  HandoffsModel(CommandSession& session, const DriveModel& drive, QObject* parent = nullptr);

  const std::vector<records::HandoffRecord>& handoffs() const { return handoffs_; }
  QVariantList handoffsVariant() const;

  Q_INVOKABLE void loadHandoffs();
  // Copies the prompt that hands the newest handoff to another agent.
  Q_INVOKABLE void copyHandoffPrompt();

 signals:
  void handoffsChanged();

 private:
  void setHandoffs(std::vector<records::HandoffRecord> handoffs);

  CommandSession& session_;
  const DriveModel& drive_;
  std::vector<records::HandoffRecord> handoffs_;
};

}  // namespace olto_app
