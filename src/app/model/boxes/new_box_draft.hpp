#pragma once

#include <optional>
#include <vector>

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace olto_app {

// A new box while the wizard that makes it is open: the chosen template,
// the name, description and activation, editable copies of the template's
// tool profile (sent only once the user changed one since the last template
// choice), the agents to bind, and whether the create may run. The wizard
// makes one each time it opens; nothing is saved before the create.
class NewBoxDraft : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)

  // What the wizard binds in: the hub store's templates and MCP catalogue as
  // it lists them, the catalogue size it counts, the running action's text
  // ("" when none), the coding agents reported ("id", "name", "detected",
  // "categoryBadge") and the template the hub opened the wizard on.
  Q_PROPERTY(QVariantList templates READ templates WRITE setTemplates NOTIFY templatesChanged FINAL)
  Q_PROPERTY(QVariantList allMcpTools READ allMcpTools WRITE setAllMcpTools NOTIFY changed FINAL)
  Q_PROPERTY(int totalMcpToolCount READ totalMcpToolCount WRITE setTotalMcpToolCount NOTIFY changed FINAL)
  Q_PROPERTY(QString busy READ busy WRITE setBusy NOTIFY changed FINAL)
  Q_PROPERTY(QVariantList agents READ agents WRITE setAgents NOTIFY agentsChanged FINAL)
  Q_PROPERTY(QString initialTemplateId READ initialTemplateId WRITE setInitialTemplateId NOTIFY changed FINAL)

  Q_PROPERTY(QString selectedTemplateId READ selectedTemplateId NOTIFY changed FINAL)
  Q_PROPERTY(bool hasSelectedTemplate READ hasSelectedTemplate NOTIFY changed FINAL)
  Q_PROPERTY(QString selectedTagline READ selectedTagline NOTIFY changed FINAL)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed FINAL)
  Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed FINAL)
  Q_PROPERTY(bool activate READ activate WRITE setActivate NOTIFY changed FINAL)

  // The editable tool profile. `grant` is a profile word, "" for a
  // template's word this app does not know (the user must pick one).
  Q_PROPERTY(bool customised READ customised NOTIFY profileChanged FINAL)
  Q_PROPERTY(QString grant READ grant NOTIFY profileChanged FINAL)
  Q_PROPERTY(QStringList mcpTools READ mcpTools NOTIFY profileChanged FINAL)
  Q_PROPERTY(QStringList cliTools READ cliTools NOTIFY profileChanged FINAL)

  // The agents offered as chips: the detected ones, else every reported one.
  Q_PROPERTY(QVariantList offeredAgents READ offeredAgents NOTIFY agentsChanged FINAL)
  Q_PROPERTY(QStringList selectedAgentIds READ selectedAgentIds NOTIFY changed FINAL)
  Q_PROPERTY(bool everyOfferedSelected READ everyOfferedSelected NOTIFY changed FINAL)
  Q_PROPERTY(QString selectedAgentsText READ selectedAgentsText NOTIFY changed FINAL)

  Q_PROPERTY(QString summary READ summary NOTIFY changed FINAL)
  Q_PROPERTY(Blocker blocker READ blocker NOTIFY changed FINAL)
  // Return in a field submits unless the name is blank, an action runs or
  // a profile must be picked; the button also needs an MCP tool, while
  // Return sends the empty list for the program to refuse with its reason.
  Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed FINAL)
  Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed FINAL)
  // The olto-drive arguments the create runs; empty while the name is blank.
  Q_PROPERTY(QStringList commandLine READ commandLine NOTIFY changed FINAL)

 public:
  // Why Create is disabled, the first that holds.
  enum class Blocker { none, noName, busy, noGrant, noMcpTools };
  Q_ENUM(Blocker)

  explicit NewBoxDraft(QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  QVariantList templates() const { return templateMaps_; }
  void setTemplates(const QVariantList& templates);
  QVariantList allMcpTools() const { return allMcpTools_; }
  void setAllMcpTools(const QVariantList& tools);
  int totalMcpToolCount() const { return totalMcpToolCount_; }
  void setTotalMcpToolCount(int count);
  QString busy() const { return busy_; }
  void setBusy(const QString& busy);
  QVariantList agents() const { return agents_; }
  void setAgents(const QVariantList& agents);
  QString initialTemplateId() const { return initialTemplateId_; }
  void setInitialTemplateId(const QString& templateId);

  QString selectedTemplateId() const { return selectedTemplateId_; }
  bool hasSelectedTemplate() const { return selectedTemplate() != nullptr; }
  QString selectedTagline() const;
  QString name() const { return name_; }
  void setName(const QString& name);
  QString description() const { return description_; }
  void setDescription(const QString& description);
  bool activate() const { return activate_; }
  void setActivate(bool activate);

  bool customised() const { return customised_; }
  QString grant() const { return grant_; }
  QStringList mcpTools() const { return mcpTools_; }
  QStringList cliTools() const { return cliTools_; }

  QVariantList offeredAgents() const;
  QStringList selectedAgentIds() const { return selectedAgentIds_; }
  bool everyOfferedSelected() const;
  QString selectedAgentsText() const;

  QString summary() const;
  Blocker blocker() const;
  bool canSubmit() const;
  bool canCreate() const { return blocker() == Blocker::none; }
  QStringList commandLine() const;

  // A template card: the template and a fresh copy of its tool profile.
  Q_INVOKABLE void chooseTemplate(const QString& templateId);
  // The chosen template's profile again; nothing without one.
  Q_INVOKABLE void resetToTemplate();
  // Edits of the tool profile: each marks it customised.
  Q_INVOKABLE void chooseGrant(const QString& profileWord);
  Q_INVOKABLE void editMcpTools(const QStringList& tools);
  Q_INVOKABLE void editCliTools(const QStringList& tools);
  Q_INVOKABLE void toggleAgent(const QString& agentId);
  // "Select detected", or "Clear" once every offered agent is selected.
  Q_INVOKABLE void toggleOfferedAgents();

  // The request the hub store's createBox takes (see createBoxRequest).
  Q_INVOKABLE QVariantMap request() const;
  // Asks for the create with createRequested; refused while !canSubmit.
  Q_INVOKABLE void submit();
  // The store's answer: whether the box exists. A failed create keeps
  // every field, its reason is the drive's notice.
  Q_INVOKABLE void finishCreate(bool created);

 signals:
  void templatesChanged();
  void agentsChanged();
  void profileChanged();
  void changed();
  void createRequested(const QVariantMap& request);
  void created();

 private:
  struct Template {
    QString id;
    QString tagline;
    QStringList mcpTools;
    QStringList cliTools;
    // The profile word when it is one of the five, else "".
    QString profile;
    // The word the template names, known or not.
    QString profileWord;
  };

  const Template* templateWithId(const QString& templateId) const;
  const Template* selectedTemplate() const { return templateWithId(selectedTemplateId_); }
  void applyTemplateDefaults(const Template& chosen);
  void select(const Template& chosen, bool keepCustomisation);
  void seedInitialTemplate();
  void customise();

  std::vector<Template> templates_;
  QVariantList templateMaps_;
  QVariantList allMcpTools_;
  int totalMcpToolCount_ = 0;
  QString busy_;
  QVariantList agents_;
  QString initialTemplateId_;
  bool appeared_ = false;
  bool initialized_ = false;

  QString selectedTemplateId_;
  QString name_;
  QString description_;
  bool activate_ = true;
  bool customised_ = false;
  QString grant_ = QStringLiteral("agent");
  QStringList mcpTools_;
  QStringList cliTools_;
  QStringList selectedAgentIds_;
};

}  // namespace olto_app
