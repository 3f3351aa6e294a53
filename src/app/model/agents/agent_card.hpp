#pragma once

#include <QString>
#include <QtCore/qobjectdefs.h>

#include "records/coding_agents.hpp"

namespace olto_app {

// What one agent's card in the hub shows and may do, from the agent and the
// tier word picked or seeded for it ("" for none).
struct AgentCardPresentation {
  Q_GADGET
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString categoryBadge MEMBER categoryBadge)
  Q_PROPERTY(QString categorySymbol MEMBER categorySymbol)
  Q_PROPERTY(QString configPath MEMBER configPath)
  Q_PROPERTY(bool detected MEMBER detected)
  Q_PROPERTY(bool connected MEMBER connected)
  Q_PROPERTY(bool skillsInstalled MEMBER skillsInstalled)
  // The configured profile word as the agent's file has it, "" for none.
  Q_PROPERTY(QString profile MEMBER profile)
  // Connected, but to another workspace than the active one.
  Q_PROPERTY(bool workspaceMismatch MEMBER workspaceMismatch)
  Q_PROPERTY(QString configuredWorkspace MEMBER configuredWorkspace)
  // The tier word the action buttons apply; "" blocks them.
  Q_PROPERTY(QString effective MEMBER effective)
  Q_PROPERTY(QString actionTitle MEMBER actionTitle)
  Q_PROPERTY(bool actionPrimary MEMBER actionPrimary)
  Q_PROPERTY(QString stateTitle MEMBER stateTitle)
  // The effective tier's summary, else why there is none to apply.
  Q_PROPERTY(QString tierNote MEMBER tierNote)

 public:
  QString id;
  QString name;
  QString categoryBadge;
  QString categorySymbol;
  QString configPath;
  bool detected = false;
  bool connected = false;
  bool skillsInstalled = false;
  QString profile;
  bool workspaceMismatch = false;
  QString configuredWorkspace;
  QString effective;
  QString actionTitle;
  bool actionPrimary = false;
  QString stateTitle;
  QString tierNote;

  bool operator==(const AgentCardPresentation&) const = default;
};

AgentCardPresentation agentCardPresentation(const records::AgentEntry& agent, const QString& chosen);

}  // namespace olto_app
