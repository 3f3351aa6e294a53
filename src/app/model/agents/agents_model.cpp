/*
 * Loads the agents report by running the drive's command line, keeps the last good one and derives
 * the cards, counts and rule text from it. Commands that change an agent end by loading the report
 * again, so the cards follow what the program says and not what was asked for. An accepted report
 * passes through tier seeding before the cards are rebuilt, since each card reads its tier word
 * from the shared map. A generation counter, raised by each load and each change of workspace,
 * lets late answers be recognized and dropped.
 */
#include "model/agents/agents_model.hpp"

#include <algorithm>

#include "model/drive/drive_model.hpp"
#include "model/session/command_session.hpp"
#include "model/support/qt_text.hpp"
#include "model/support/variant_fields.hpp"
#include "records/agent_snippets.hpp"
#include "records/agent_tiers.hpp"
#include "records/grant_profile.hpp"

namespace olto_app {

namespace {

using records::AgentGrantProfile;

// The keys are looked up by name at run time, so a renamed key still compiles but leaves its
// reader without a value.
QVariantMap agentVariant(const records::AgentEntry& agent) {
  return {
      {QStringLiteral("id"), qText(agent.id)},
      {QStringLiteral("name"), qText(agent.name)},
      {QStringLiteral("category"), qText(agent.category)},
      {QStringLiteral("config_path"), qText(agent.config_path)},
      {QStringLiteral("detected"), agent.detected},
      {QStringLiteral("connected"), agent.connected},
      {QStringLiteral("profile"), optionalText(agent.profile)},
      {QStringLiteral("workspace_matches"), agent.workspace_matches},
      {QStringLiteral("configured_workspace"), optionalText(agent.configured_workspace)},
      {QStringLiteral("skills_installed"), agent.skills_installed},
      {QStringLiteral("categoryBadge"), qText(agent.categoryBadge())},
  };
}

// Stands in while there is no report, and when the report's own list is absent or empty.
QStringList defaultProtectedRules() {
  return {QStringLiteral("AGENTS.md"),        QStringLiteral("CLAUDE.md"),       QStringLiteral("GEMINI.md"),
          QStringLiteral(".cursorrules"),     QStringLiteral(".windsurfrules"),  QStringLiteral(".cursor/rules/**"),
          QStringLiteral("skills/**"),        QStringLiteral("hooks/**"),        QStringLiteral(".agents/**"),
          QStringLiteral(".claude/**"),       QStringLiteral("SKILL.md"),        QStringLiteral("*.instructions.md")};
}

// The test may be a pointer to a bool member or a lambda, because the ranges algorithm invokes
// either. No report counts as 0.
template <typename Test>
int countOf(const std::optional<records::AgentsListData>& report, Test test) {
  return report ? static_cast<int>(std::ranges::count_if(report->agents, test)) : 0;
}

// Only the two named words narrow the list. Any other word, "all" included, lets every agent
// through.
bool passes(const records::AgentEntry& agent, const QString& filter) {
  if (filter == QStringLiteral("detected")) {
    return agent.detected;
  }
  return filter == QStringLiteral("connected") ? agent.connected : true;
}

// None for a word that names no profile, which the actions use to refuse a command before it
// starts.
std::optional<AgentGrantProfile> profileOf(const QString& word) {
  return records::grantProfileFromRawValue(word.toStdString());
}

// The way back from profileOf, with an empty word for no profile.
QString wordOf(const std::optional<AgentGrantProfile>& profile) {
  return profile ? qText(records::rawValue(*profile)) : QString();
}

QString titleOf(AgentGrantProfile profile) { return qText(records::title(profile)); }

}  // namespace

AgentsModel::AgentsModel(CommandSession& session, DriveModel& drive, QObject* parent)
    : QObject(parent), session_(session), drive_(drive) {
  // A report tells about one workspace: another one's answers are void.
  connect(&drive_, &DriveModel::workspacePathChanged, this, [this] {
    // Raising the counter makes a running load's answer stale. That answer then returns without
    // touching the loading flag, so the flag has to be cleared here or it would stay set.
    ++generation_;
    setLoading(false);
  });
}

QVariantList AgentsModel::reportedAgents() const {
  QVariantList agents;
  if (report_) {
    for (const records::AgentEntry& agent : report_->agents) {
      agents.append(agentVariant(agent));
    }
  }
  return agents;
}

int AgentsModel::allCount() const { return report_ ? static_cast<int>(report_->agents.size()) : 0; }

int AgentsModel::detectedCount() const { return countOf(report_, &records::AgentEntry::detected); }

int AgentsModel::connectedCount() const { return countOf(report_, &records::AgentEntry::connected); }

// This is an overlap, not a sum. With one agent both detected and connected, one only detected and
// one only connected, the detected and connected counts are 2 each and this one is 1.
int AgentsModel::connectedDetectedCount() const {
  return countOf(report_, [](const records::AgentEntry& agent) { return agent.detected && agent.connected; });
}

QString AgentsModel::rulesText() const {
  // An empty list in the report is treated like a missing one, so the text is never blank.
  const bool named = report_ && report_->protected_rules && !report_->protected_rules->empty();
  return (named ? qStringList(*report_->protected_rules) : defaultProtectedRules()).join(QStringLiteral("  ·  "));
}

void AgentsModel::setFilter(const QString& filter) {
  if (filter_ != filter) {
    // Filtering works on the report already held and runs no command. The signal goes out before
    // the cards are rebuilt, so a direct listener still finds the old rows.
    filter_ = filter;
    emit filterChanged();
    showCards();
  }
}

QVariantList AgentsModel::profiles() {
  QVariantList list;
  for (const AgentGrantProfile profile : records::allGrantProfiles) {
    list.append(QVariantMap{{QStringLiteral("raw"), qText(records::rawValue(profile))},
                            {QStringLiteral("title"), qText(records::title(profile))},
                            {QStringLiteral("shortTitle"), qText(records::shortTitle(profile))},
                            {QStringLiteral("summary"), qText(records::summary(profile))}});
  }
  return list;
}

void AgentsModel::openHub() {
  setFilter(QStringLiteral("all"));
  tiers_.clear();
  // Without a previous list the next report only becomes the baseline, so the tiers cleared above
  // stay empty until a later report differs from it.
  seededFrom_.reset();
  // Needed even though setFilter may already have rebuilt the cards: it does nothing when the
  // filter was "all" before, and its rebuild still used the old tiers. The cards come from the
  // previous report until the new one lands.
  showCards();
  loadAgents();
}

void AgentsModel::pickTier(const QString& agentId, const QString& profile) {
  // Replaces an earlier pick or seed for the same agent. The cards are rebuilt because a card's
  // action and note depend on the tier.
  tiers_.insert(agentId, profile);
  showCards();
}

void AgentsModel::loadAgents() {
  // Each call takes its own number. If the counter stands at 4, two quick calls take 5 and 6, and
  // the answer to 5 is dropped because the counter is 6 by then.
  const quint64 generation = ++generation_;
  const QString workspace = drive_.workspacePath();
  setLoading(true);
  setError({});
  session_.run(drive_.base() + QStringList{QStringLiteral("agents"), QStringLiteral("list")}, this,
               [this, generation, workspace](const bridge::CommandOutcome& outcome) {
                 // A stale answer leaves the loading flag and the error alone, since they now
                 // belong to the newer load or were settled by the change of workspace.
                 if (generation != generation_ || workspace != drive_.workspacePath()) {
                   return;
                 }
                 // Starts as the command's own error and is replaced when the command succeeded
                 // but its output could not be read.
                 QString failure = outcome.error;
                 if (outcome.succeeded) {
                   const auto document = records::parseDocument(outcome.output.toStdString());
                   // A parse error is passed on as the envelope's error, so one check below covers
                   // both bad syntax and an unexpected shape.
                   auto envelope =
                       document ? records::readAgentsListEnvelope(*document) : std::unexpected(document.error());
                   if (envelope) {
                     takeReport(envelope->resolved());
                     setLoading(false);
                     return;
                   }
                   failure = QString::fromStdString(envelope.error());
                 }
                 // Only the error changes here. The last good report and its cards stay as they
                 // were.
                 setError(CommandSession::friendly(failure));
                 setLoading(false);
               });
}

// The texts are fixed when the command starts, so this suits only notices that need nothing from
// the time it ends. An empty prefix shows the bare error.
void AgentsModel::act(const QString& busyText, const QStringList& words, const QString& doneText,
                      const QString& errorPrefix) {
  session_.perform(busyText, drive_.base() + words, this,
                   [this, doneText, errorPrefix](const bridge::CommandOutcome& outcome) {
                     if (outcome.succeeded) {
                       session_.show(doneText, false);
                     } else {
                       session_.show(errorPrefix + CommandSession::friendly(outcome.error), true);
                     }
                     // Reloads after a failure as well, so the cards show the state the program
                     // reports whatever the command got done.
                     loadAgents();
                   });
}

void AgentsModel::connectAgent(const QString& id, const QString& name, const QString& profile) {
  // Checked before the profile, so a press while another command runs shows no notice at all.
  if (!session_.idle()) {
    return;
  }
  // The word is checked here before it goes onto the command line. The parsed profile is kept for
  // the notice, which shows its title and not the raw word.
  const auto chosen = profileOf(profile);
  if (!chosen) {
    session_.show(QStringLiteral("Choose a grant profile for ") + name + QStringLiteral(" first"), true);
    return;
  }
  // Does not go through act(), because that takes a finished text and this notice reads the box's
  // name in the callback.
  session_.perform(QStringLiteral("Connecting ") + name + QStringLiteral("…"),
                   drive_.base() + QStringList{QStringLiteral("agents"), QStringLiteral("connect"), id,
                                               QStringLiteral("--profile"), profile},
                   this, [this, name, chosen](const bridge::CommandOutcome& outcome) {
                     // The box is named as it stands once the command is done.
                     if (outcome.succeeded) {
                       session_.show(QStringLiteral("Connected ") + name + QStringLiteral(" (") + titleOf(*chosen) +
                                         QStringLiteral(") to ") + drive_.activeBoxDisplayName(),
                                     false);
                     } else {
                       session_.show(QStringLiteral("Couldn’t connect ") + name + QStringLiteral(": ") +
                                         CommandSession::friendly(outcome.error),
                                     true);
                     }
                     loadAgents();
                   });
}

// Same guards as for a single agent: busy returns silently, an unknown word asks for a profile.
void AgentsModel::connectAllDetectedAgents(const QString& profile) {
  if (!session_.idle()) {
    return;
  }
  const auto chosen = profileOf(profile);
  if (!chosen) {
    session_.show(QStringLiteral("Choose a grant profile first"), true);
    return;
  }
  act(QStringLiteral("Connecting detected agents…"),
      {QStringLiteral("agents"), QStringLiteral("connect-all"), QStringLiteral("--profile"), profile},
      QStringLiteral("Connected all detected agents with ") + titleOf(*chosen) + QStringLiteral(" grant"), {});
}

// The id goes to the command, while the name appears only in the notices.
void AgentsModel::disconnectAgent(const QString& id, const QString& name) {
  act(QStringLiteral("Disconnecting ") + name + QStringLiteral("…"),
      {QStringLiteral("agents"), QStringLiteral("disconnect"), id},
      QStringLiteral("Disconnected Olto Drive from ") + name,
      QStringLiteral("Couldn’t disconnect ") + name + QStringLiteral(": "));
}

void AgentsModel::installAgentSkills() {
  act(QStringLiteral("Installing agent skills…"), {QStringLiteral("agents"), QStringLiteral("skills-install")},
      QStringLiteral("Installed Olto Drive skills for detected agents"), {});
}

void AgentsModel::copyAgentSnippet(const QString& kind, const QString& profile) {
  const auto chosen = profileOf(profile);
  if (!chosen) {
    session_.show(QStringLiteral("Choose a grant profile first"), true);
    return;
  }
  // Any kind other than "agentsMarkdown" is handled as the JSON config.
  const bool markdown = kind == QStringLiteral("agentsMarkdown");
  const QString label = markdown ? QStringLiteral("Copied AGENTS.md snippet to clipboard")
                                 : QStringLiteral("Copied MCP JSON config to clipboard");
  // Taken when the copy is asked for, so a snippet written by the app names that workspace even if
  // another one is active when the answer comes.
  const QString workspace = drive_.workspacePath();
  session_.run(drive_.base() + QStringList{QStringLiteral("agents"), QStringLiteral("snippet"),
                                           QStringLiteral("--profile"), profile},
               this, [this, markdown, label, workspace, chosen](const bridge::CommandOutcome& outcome) {
                 // A failed command, output that does not parse and an envelope that cannot be
                 // read all end as an error in `envelope`, and so share the fallback below.
                 const auto document = outcome.succeeded ? records::parseDocument(outcome.output.toStdString())
                                                         : std::unexpected(outcome.error.toStdString());
                 const auto envelope =
                     document ? records::readAgentSnippetEnvelope(*document) : std::unexpected(document.error());
                 if (!envelope) {
                   // Without the program's answer the app writes the snippet itself.
                   QString program = session_.programPath();
                   // Installed programs are found on PATH here, not at a fixed place.
                   if (program.isEmpty()) program = QStringLiteral("olto-drive");
                   const auto kind =
                       markdown ? records::AgentSnippetKind::agentsMarkdown : records::AgentSnippetKind::mcpJSON;
                   session_.copyString(QString::fromStdString(records::localAgentSnippet(
                                           kind, program.toStdString(), workspace.toStdString(), *chosen)),
                                       label);
                   return;
                 }
                 const records::AgentSnippetData data = envelope->resolved();
                 const std::optional<std::string>& text = markdown ? data.agents_md : data.mcp_json;
                 // A readable answer without the wanted text gives a notice, not the local
                 // snippet. The fallback is only for when there is no readable answer.
                 if (!text || text->empty()) {
                   session_.show(markdown ? QStringLiteral("AGENTS.md snippet unavailable")
                                          : QStringLiteral("MCP JSON snippet unavailable"),
                                 true);
                   return;
                 }
                 session_.copyString(QString::fromStdString(*text), label);
               });
}

// The order matters: seeding reads the new report, the cards read the seeded tiers, and the signal
// goes out once both are in place. The drive model then receives the new connected count.
void AgentsModel::takeReport(records::AgentsListData report) {
  report_ = std::move(report);
  seedTiers();
  showCards();
  emit reportChanged();
  drive_.setAgentsConnected(connectedCount());
}

void AgentsModel::seedTiers() {
  // Take reports A, A, B after the hub opens. The first A has nothing to compare with and seeds
  // nothing, the second equals it and leaves the picks alone, and B differs, so its agents are
  // seeded. The tier held so far is handed to the seeding, and an agent for which it yields none
  // keeps its entry.
  if (seededFrom_ && *seededFrom_ != report_->agents) {
    for (const records::AgentEntry& agent : report_->agents) {
      const QString id = qText(agent.id);
      if (const auto tier = records::seededTier(agent, profileOf(tiers_.value(id)))) {
        tiers_.insert(id, wordOf(tier));
      }
    }
  }
  // Stored on every report, including the first, so that the next one has a list to be compared
  // with. The caller must have set the report before.
  seededFrom_ = report_->agents;
}

void AgentsModel::showCards() {
  QList<AgentCardPresentation> cards;
  if (report_) {
    for (const records::AgentEntry& agent : report_->agents) {
      if (passes(agent, filter_)) {
        // An agent with no pick or seed yields an empty word from the map, which the card takes as
        // no choice.
        cards.append(agentCardPresentation(agent, tiers_.value(qText(agent.id))));
      }
    }
  }
  // Without a report this passes an empty list, so no old rows remain.
  shown_.setCards(cards);
}

// Signals only on a real change, so repeated calls with the same value do not disturb bindings.
void AgentsModel::setLoading(bool loading) {
  if (loading_ != loading) {
    loading_ = loading;
    emit loadingChanged();
  }
}

void AgentsModel::setError(const QString& error) {
  if (error_ != error) {
    error_ = error;
    emit errorChanged();
  }
}

}  // namespace olto_app
