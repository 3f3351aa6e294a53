/*
 * Plays the boxes model for screens under test: a request is recorded, then answered from data the
 * test has set instead of by a program. Template lists, doctor reports and deletions pass through
 * answer(), which runs the reply at once or keeps it until releaseReplies(), so a test can look at
 * a screen while it waits. The maps a test gives are turned into JSON and read by the app's own
 * record readers, so the screens get the same record types as from the real model.
 */
#include "support/stand_in_boxes.hpp"

#include <QDebug>
#include <QPointer>
#include <QProcessEnvironment>

#include "model/support/qt_text.hpp"
#include "support/stand_in_drive.hpp"
#include "support/stand_in_records.hpp"

namespace olto_app::testing {

namespace {

// The drive the stand-in's own reloads would point at; the screens under
// test are given theirs.
DriveModel& unusedDrive() {
  static DriveModel drive(*standInSession());
  return drive;
}

// Holds SHELL alone, so nothing from the environment of whoever runs the tests gets in.
QProcessEnvironment bashUser() {
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
  return environment;
}

// The records of maps a test gives, each read by `reader`; one that does not
// read is left out with a warning.
template <class Reader>
auto readEach(const QVariantList& maps, Reader reader) {
  // The reader is not called here: decltype only takes the record type out of what it would
  // return.
  std::vector<typename decltype(reader(nlohmann::json()))::value_type> read;
  for (const QVariant& map : maps) {
    if (auto record = reader(standInJson(map))) {
      read.push_back(std::move(*record));
    } else {
      qWarning() << "a stand-in record the app cannot read:" << record.error().c_str();
    }
  }
  return read;
}

// An override the request leaves unset gets no key at all, so a test can tell "not overridden"
// from an override with an empty list.
QVariantMap requestMap(const records::CreateBoxRequest& request) {
  QVariantMap map{{QStringLiteral("name"), QString::fromStdString(request.name)},
                  {QStringLiteral("description"), QString::fromStdString(request.description)},
                  {QStringLiteral("agents"), qStringList(request.agents)},
                  {QStringLiteral("activate"), request.activate}};
  if (request.templateId) {
    map.insert(QStringLiteral("templateId"), QString::fromStdString(*request.templateId));
  }
  if (request.mcpToolsOverride) {
    map.insert(QStringLiteral("mcpToolsOverride"), qStringList(*request.mcpToolsOverride));
  }
  if (request.cliToolsOverride) {
    map.insert(QStringLiteral("cliToolsOverride"), qStringList(*request.cliToolsOverride));
  }
  if (request.grantProfileOverride) {
    map.insert(QStringLiteral("grantProfileOverride"), qText(records::rawValue(*request.grantProfileOverride)));
  }
  return map;
}

}  // namespace

StandInBoxes::StandInBoxes(QObject* parent) : BoxesModel(*standInSession(), unusedDrive(), bashUser(), parent) {}

// The context is checked when the reply runs, not when it is asked for: a screen destroyed while
// its reply is held is simply not answered.
void StandInBoxes::answer(QObject* context, std::function<void()> reply) {
  auto guarded = [context = QPointer<QObject>(context), reply = std::move(reply)] {
    if (context) {
      reply();
    }
  };
  if (holdReplies_) {
    held_.push_back(std::move(guarded));
  } else {
    guarded();
  }
}

void StandInBoxes::releaseReplies() {
  holdReplies_ = false;
  emit answersChanged();
  // The list is emptied before the loop and holding is already off, so a reply that makes a new
  // request is answered at once and does not change the list being walked.
  for (const auto& reply : std::exchange(held_, {})) {
    reply();
  }
}

// Completion is called directly and not through answer(), so holding replies does not delay it;
// the request is already in the list by then.
void StandInBoxes::createBox(const records::CreateBoxRequest& request, std::function<void(bool)> onComplete) {
  requests_.append(requestMap(request));
  emit requestsChanged();
  record(QStringLiteral("createBox"));
  onComplete(createSucceeds_);
}

void StandInBoxes::openFolder(const QString& path) const { record(QStringLiteral("openFolder"), path); }

void StandInBoxes::fetchBoxTemplates(QObject* context, Reply<records::BoxTemplatesData> reply) {
  record(QStringLiteral("fetchBoxTemplates"));
  // The error and the lists are read when the reply runs, so a held request gets what the test has
  // set by the time of release. A set error wins over any templates.
  answer(context, [this, reply] {
    if (!templatesError_.isEmpty()) {
      reply(std::unexpected(templatesError_));
      return;
    }
    reply(records::BoxTemplatesData{readEach(templates_, &records::readBoxTemplate),
                                    readEach(allMcpTools_, &records::readMcpToolInfo)});
  });
}

void StandInBoxes::runBoxDoctor(const QString& boxId, QObject* context, Reply<records::BoxDoctorReport> reply) {
  record(QStringLiteral("runDoctor"), boxId);
  // Without a report for the box the call is recorded but never answered, which leaves the caller
  // waiting. A report is taken as it stands at the request, so changing it later does not alter a
  // held reply.
  if (!doctorReports_.contains(boxId)) {
    return;
  }
  const QVariant given = doctorReports_.value(boxId);
  answer(context, [given, reply] {
    auto report = records::readBoxDoctorReport(standInJson(given));
    if (!report) {
      qWarning() << "a stand-in doctor report the app cannot read:" << report.error().c_str();
      return;
    }
    reply(std::move(*report));
  });
}

void StandInBoxes::updateBoxTools(const QString& boxId, const QStringList& mcpTools, const QStringList& cliTools,
                                  records::AgentGrantProfile grantProfile, QObject* context,
                                  Reply<std::optional<records::BoxEntry>> reply) {
  // Recorded as one list in the order of the parameters, the grant profile as its raw text.
  record(QStringLiteral("updateBoxTools"),
         QVariantList{boxId, mcpTools, cliTools, qText(records::rawValue(grantProfile))});
  settle<std::optional<records::BoxEntry>>(context, reply, std::nullopt);
}

void StandInBoxes::resetBoxToolsToTemplate(const QString& boxId, QObject* context,
                                           Reply<std::optional<records::BoxEntry>> reply) {
  record(QStringLiteral("resetBoxToolsToTemplate"), boxId);
  settle<std::optional<records::BoxEntry>>(context, reply, std::nullopt);
}

void StandInBoxes::saveBoxAsTemplate(const QString& boxId, const QString& name, const QString& tagline, QObject* context,
                                     Reply<std::optional<records::BoxTemplate>> reply) {
  record(QStringLiteral("saveBoxAsTemplate"), QStringList{boxId, name, tagline});
  records::BoxTemplate saved;
  // The name doubles as the id: saving as "Web" gives a template with id "Web". It is not added to
  // templates_ here.
  saved.id = name.toStdString();
  saved.name = name.toStdString();
  saved.tagline = tagline.toStdString();
  saved.builtin = false;
  settle<std::optional<records::BoxTemplate>>(context, reply, saved);
}

void StandInBoxes::deleteCustomTemplate(const QString& templateId, QObject* context, Reply<void> reply) {
  record(QStringLiteral("deleteCustomTemplate"), templateId);
  // A failure leaves the templates as they were. On success the removal comes before the reply, so
  // a caller that fetches the list again from its reply no longer finds the template.
  answer(context, [this, templateId, reply] {
    if (!failure_.isEmpty()) {
      reply(std::unexpected(failure_));
      return;
    }
    // Gone from the next list, as from the program's.
    templates_.removeIf([&](const QVariant& given) { return given.toMap().value(QStringLiteral("id")) == templateId; });
    reply({});
  });
}

}  // namespace olto_app::testing
