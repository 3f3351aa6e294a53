#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "model/boxes/boxes_model.hpp"
#include "support/recorded_calls.hpp"

namespace olto_app::testing {

// The real BoxesModel with its commands answered from what a screen's test
// gives instead of run, each recorded as {name, argument}. Templates, tools
// and doctor reports are maps in the program's member names, read by the
// app's own readers; a tool-profile, template or delete command fails with
// `failure` when it is set and succeeds without a reply record otherwise.
// The commands the model answers when they end wait while `holdReplies` is
// set, until `releaseReplies`.
class StandInBoxes : public BoxesModel {
  Q_OBJECT
  Q_PROPERTY(QVariantList templates MEMBER templates_ NOTIFY answersChanged)
  Q_PROPERTY(QVariantList allMcpTools MEMBER allMcpTools_ NOTIFY answersChanged)
  // Why the template list fails to load ("" for a list).
  Q_PROPERTY(QString templatesError MEMBER templatesError_ NOTIFY answersChanged)
  // Per box id; a box without one is never answered.
  Q_PROPERTY(QVariantMap doctorReports MEMBER doctorReports_ NOTIFY answersChanged)
  Q_PROPERTY(QString failure MEMBER failure_ NOTIFY answersChanged)
  Q_PROPERTY(bool createSucceeds MEMBER createSucceeds_ NOTIFY answersChanged)
  Q_PROPERTY(bool holdReplies MEMBER holdReplies_ NOTIFY answersChanged)
  // The folders that open.
  Q_PROPERTY(QStringList openable MEMBER openable_ NOTIFY answersChanged)
  // The model's boxesLoading and boxesUnavailableMessage as a test sets them.
  Q_PROPERTY(bool loading READ boxesLoading WRITE setBoxesLoading NOTIFY boxesLoadingChanged)
  Q_PROPERTY(QString unavailableMessage READ boxesUnavailableMessage WRITE setBoxesUnavailableMessage NOTIFY
                 boxesUnavailableMessageChanged)
  // The create requests as maps: name, description, templateId,
  // mcpToolsOverride, cliToolsOverride (null when not sent),
  // grantProfileOverride ("" for none), agents, activate.
  Q_PROPERTY(QVariantList requests READ requests NOTIFY requestsChanged)

 public:
  explicit StandInBoxes(QObject* parent = nullptr);

  QVariantList requests() const { return requests_; }
  // The calls of that action, each {name, argument}.
  Q_INVOKABLE QVariantList called(const QString& name) const { return calls_.named(name); }
  Q_INVOKABLE void releaseReplies();

  void loadBoxes() override { record(QStringLiteral("loadBoxes")); }
  void switchBox(const QString& boxId) override { record(QStringLiteral("switchBox"), boxId); }
  void toggleMount(const QString& boxId) override { record(QStringLiteral("toggleMount"), boxId); }
  void forkBox(const QString& sourceId, const QString& newName, const QString& description) override {
    record(QStringLiteral("forkBox"), QStringList{sourceId, newName, description});
  }
  void renameBox(const QString& boxId, const QString& newName) override {
    record(QStringLiteral("renameBox"), QStringList{boxId, newName});
  }
  void deleteBox(const QString& boxId) override { record(QStringLiteral("deleteBox"), boxId); }
  void createBox(const records::CreateBoxRequest& request, std::function<void(bool)> onComplete) override;
  bool canOpenFolder(const QString& path) const override { return openable_.contains(path); }
  void openFolder(const QString& path) const override;

  void fetchBoxTemplates(QObject* context, Reply<records::BoxTemplatesData> reply) override;
  void runBoxDoctor(const QString& boxId, QObject* context, Reply<records::BoxDoctorReport> reply) override;
  void updateBoxTools(const QString& boxId, const QStringList& mcpTools, const QStringList& cliTools,
                      records::AgentGrantProfile grantProfile, QObject* context,
                      Reply<std::optional<records::BoxEntry>> reply) override;
  void resetBoxToolsToTemplate(const QString& boxId, QObject* context,
                               Reply<std::optional<records::BoxEntry>> reply) override;
  void saveBoxAsTemplate(const QString& boxId, const QString& name, const QString& tagline, QObject* context,
                         Reply<std::optional<records::BoxTemplate>> reply) override;
  void deleteCustomTemplate(const QString& templateId, QObject* context, Reply<void> reply) override;

 signals:
  void answersChanged();
  void requestsChanged();

 private:
  void record(const QString& name, const QVariant& argument = {}) const { calls_.add(name, argument); }
  // Answers now, or once released while replies are held.
  // Dropped once `context` is gone, as the model's own answers are.
  void answer(QObject* context, std::function<void()> reply);
  template <class T>
  void settle(QObject* context, Reply<T> reply, T value) {
    answer(context, [this, reply, value] {
      if (failure_.isEmpty()) {
        reply(value);
      } else {
        reply(std::unexpected(failure_));
      }
    });
  }

  QVariantList templates_;
  QVariantList allMcpTools_;
  QString templatesError_;
  QVariantMap doctorReports_;
  QString failure_;
  bool createSucceeds_ = true;
  bool holdReplies_ = false;
  QStringList openable_;
  mutable RecordedCalls calls_;
  QVariantList requests_;
  std::vector<std::function<void()>> held_;
};

}  // namespace olto_app::testing
