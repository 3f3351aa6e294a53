#pragma once

#include <optional>
#include <vector>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "model/agents/agent_list.hpp"
#include "records/coding_agents.hpp"

namespace olto_app {

class CommandSession;
class DriveModel;

// The coding-agents report and the actions that connect outside agents to
// the workspace's MCP server, with the hub's state while it is shown: the
// filter, the cards it shows and the tier picked or seeded for each agent.
// Profiles travel as their command-line words.
class AgentsModel : public QObject {
  Q_OBJECT
  // The properties are final: the QML compiler reads only final members of a
  // typed model.
  // A report was loaded for this workspace.
  Q_PROPERTY(bool reported READ reported NOTIFY reportChanged FINAL)
  // The agents of the last report as maps of the program's members plus
  // "categoryBadge", for the new-box wizard's chips.
  Q_PROPERTY(QVariantList reportedAgents READ reportedAgents NOTIFY reportChanged FINAL)
  Q_PROPERTY(int allCount READ allCount NOTIFY reportChanged FINAL)
  Q_PROPERTY(int detectedCount READ detectedCount NOTIFY reportChanged FINAL)
  Q_PROPERTY(int connectedCount READ connectedCount NOTIFY reportChanged FINAL)
  Q_PROPERTY(int connectedDetectedCount READ connectedDetectedCount NOTIFY reportChanged FINAL)
  // The protected rule files the report names, else the usual ones, joined.
  Q_PROPERTY(QString rulesText READ rulesText NOTIFY reportChanged FINAL)
  // "all", "detected" or "connected".
  Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged FINAL)
  // The cards of the agents the filter lets through, in the report's order.
  Q_PROPERTY(olto_app::AgentList* shown READ shown CONSTANT FINAL)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged FINAL)
  // Each profile as {raw, title, shortTitle, summary}, in the screens' order.
  Q_PROPERTY(QVariantList profiles READ profiles CONSTANT FINAL)

 public:
  AgentsModel(CommandSession& session, DriveModel& drive, QObject* parent = nullptr);

  bool reported() const { return report_.has_value(); }
  QVariantList reportedAgents() const;
  int allCount() const;
  int detectedCount() const;
  int connectedCount() const;
  int connectedDetectedCount() const;
  QString rulesText() const;
  QString filter() const { return filter_; }
  void setFilter(const QString& filter);
  AgentList* shown() { return &shown_; }
  bool loading() const { return loading_; }
  QString error() const { return error_; }
  static QVariantList profiles();

  // The hub opens: all agents, no tier picked, the next list as the one it
  // first shows (which seeds nothing), and a fresh report.
  Q_INVOKABLE void openHub();
  // The tier word picked on an agent's card.
  Q_INVOKABLE void pickTier(const QString& agentId, const QString& profile);
  Q_INVOKABLE void loadAgents();
  Q_INVOKABLE void connectAgent(const QString& id, const QString& name, const QString& profile);
  Q_INVOKABLE void connectAllDetectedAgents(const QString& profile);
  Q_INVOKABLE void disconnectAgent(const QString& id, const QString& name);
  Q_INVOKABLE void installAgentSkills();
  // `kind`: "agentsMarkdown" or "mcpJSON".
  Q_INVOKABLE void copyAgentSnippet(const QString& kind, const QString& profile);

 signals:
  void reportChanged();
  void filterChanged();
  void loadingChanged();
  void errorChanged();

 private:
  // Runs a guarded agents command; one notice, then the report is reloaded.
  void act(const QString& busyText, const QStringList& words, const QString& doneText, const QString& errorPrefix);
  void setLoading(bool loading);
  void setError(const QString& error);
  void takeReport(records::AgentsListData report);
  // A list other than the one shown before gives each agent its seeded tier.
  void seedTiers();
  void showCards();

  CommandSession& session_;
  DriveModel& drive_;
  std::optional<records::AgentsListData> report_;
  QString filter_ = QStringLiteral("all");
  // Agent id to the tier word picked or seeded for it.
  QHash<QString, QString> tiers_;
  // The agents the hub showed last; none until its first list.
  std::optional<std::vector<records::AgentEntry>> seededFrom_;
  AgentList shown_;
  bool loading_ = false;
  QString error_;
  quint64 generation_ = 0;
};

}  // namespace olto_app
