#pragma once

#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "records/coding_agents.hpp"

namespace olto_app {

class CommandSession;
class DriveModel;

// The coding-agents report and the actions that connect outside agents to
// the workspace's MCP server. `report` is the last report loaded (null until
// one is), its agents as maps of the program's own members plus the texts
// the cards show; profiles travel as their command-line words.
class AgentsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant report READ report NOTIFY reportChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
  Q_PROPERTY(QStringList defaultProtectedRules READ defaultProtectedRules CONSTANT)
  // Each profile as {raw, title, shortTitle, summary}, in the screens' order.
  Q_PROPERTY(QVariantList profiles READ profiles CONSTANT)

 public:
  AgentsModel(CommandSession& session, DriveModel& drive, QObject* parent = nullptr);

  QVariant report() const;
  const std::optional<records::AgentsListData>& reportRecord() const { return report_; }
  bool loading() const { return loading_; }
  QString error() const { return error_; }
  static QStringList defaultProtectedRules();
  static QVariantList profiles();

  Q_INVOKABLE void loadAgents();
  Q_INVOKABLE void connectAgent(const QString& id, const QString& name, const QString& profile);
  Q_INVOKABLE void connectAllDetectedAgents(const QString& profile);
  Q_INVOKABLE void disconnectAgent(const QString& id, const QString& name);
  Q_INVOKABLE void installAgentSkills();
  // `kind`: "agentsMarkdown" or "mcpJSON".
  Q_INVOKABLE void copyAgentSnippet(const QString& kind, const QString& profile);

  // The hub's tier map (agent id to profile word) after the report changed.
  Q_INVOKABLE QVariantMap seedTiers(const QVariantMap& chosen) const;
  // What an agent's card shows for the tier picked on it ("" for none):
  // {effective ("" blocks the actions), pendingChange, actionTitle,
  // actionPrimary, stateTitle}.
  Q_INVOKABLE QVariantMap cardState(const QString& agentId, const QString& chosen) const;

 signals:
  void reportChanged();
  void loadingChanged();
  void errorChanged();

 private:
  // Runs a guarded agents command; one notice, then the report is reloaded.
  void act(const QString& busyText, const QStringList& words, const QString& doneText, const QString& errorPrefix);
  void setLoading(bool loading);
  void setError(const QString& error);

  CommandSession& session_;
  DriveModel& drive_;
  std::optional<records::AgentsListData> report_;
  bool loading_ = false;
  QString error_;
  quint64 generation_ = 0;
};

}  // namespace olto_app
