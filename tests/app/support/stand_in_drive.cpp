#include "support/stand_in_drive.hpp"

#include <atomic>

#include <QDebug>
#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "model/support/json_record_array.hpp"
#include "support/stand_in_records.hpp"

namespace olto_app::testing {

namespace {

DriveModelOptions standInOptions() {
  // Each stand-in keeps its settings (an unfinished setup) in a file of its own.
  static QTemporaryDir settings;
  // Counts across all instances: the first drive gets settings-1.ini, the second settings-2.ini,
  // in one directory they share.
  static std::atomic<int> made = 0;
  DriveModelOptions options;
  options.settingsFile = settings.filePath(QStringLiteral("settings-%1.ini").arg(++made));
  options.environment = QProcessEnvironment();
  options.home = QStringLiteral("/home/tester");
  options.awaitFirstFrame = true;
  return options;
}

}  // namespace

// Returns the pointer by reference so that a caller can assign it; it is null until then.
CommandSession*& standInSession() {
  static CommandSession* session = nullptr;
  return session;
}

SheetRouter*& standInSheets() {
  static SheetRouter* sheets = nullptr;
  return sheets;
}

DriveModel*& standInDriveModel() {
  static DriveModel* drive = nullptr;
  return drive;
}

StandInDrive::StandInDrive(QObject* parent) : DriveModel(*standInSession(), standInOptions(), parent) {}

void StandInDrive::componentComplete() {
  complete_ = true;
  setOthers(state_);
  // A name that was not staged reads as false, so the wait for the first frame ends here unless a
  // test asked to keep it.
  if (!state_.value(QStringLiteral("awaitingFirstFrame")).toBool()) {
    overviewShown();
  }
}

void StandInDrive::stage(const QVariantMap& changes) {
  // Merged before anything is applied, because the paths and the box list are put together from
  // `state_`, not from the change alone.
  for (auto change = changes.begin(); change != changes.end(); ++change) {
    state_.insert(change.key(), change.value());
  }
  // In the order the model's own answers come: the paths an overview is
  // of, then the overview, then what follows from it.
  for (const QString& name : order()) {
    if (changes.contains(name)) {
      apply(name, changes.value(name));
    }
  }
  // The names a stand-in in QML adds take their defaults as it completes:
  // what is given for them then waits until it has.
  if (complete_) {
    setOthers(changes);
  }
  emit stateChanged();
}

const QStringList& StandInDrive::order() {
  static const QStringList kOrder = {
      QStringLiteral("workspacePath"), QStringLiteral("mountPath"),         QStringLiteral("setupUnfinished"),
      QStringLiteral("activeBoxId"),   QStringLiteral("overview"),          QStringLiteral("loaded"),
      QStringLiteral("locked"),        QStringLiteral("unlockByHand"),      QStringLiteral("overviewStale"),
      QStringLiteral("online"),        QStringLiteral("agentsConnected"),   QStringLiteral("boxRows"),
      QStringLiteral("boxTemplates"),  QStringLiteral("mcpCatalogueTotal"), QStringLiteral("awaitingFirstFrame")};
  return kOrder;
}

void StandInDrive::setOthers(const QVariantMap& changes) {
  for (auto change = changes.begin(); change != changes.end(); ++change) {
    // `setProperty` also returns false for a name the class does not declare, which is what brings
    // the warning.
    if (!order().contains(change.key()) && !setProperty(change.key().toUtf8().constData(), change.value())) {
      qWarning() << "StandInDrive: no model has" << change.key();
    }
  }
}

void StandInDrive::apply(const QString& name, const QVariant& value) {
  if (name == u"overview") {
    setOverview(standInOverview(value));
  } else if (name == u"loaded") {
    // Staging false does nothing here, so it does not take back an earlier load.
    if (value.toBool()) {
      setLoaded();
    }
  } else if (name == u"locked") {
    setLocked(value.toBool());
  } else if (name == u"setupUnfinished") {
    rememberUnfinishedSetup(value.toBool());
  } else if (name == u"unlockByHand") {
    setUnlockByHand(value.toString());
  } else if (name == u"overviewStale") {
    setOverviewStale(value.toBool());
  } else if (name == u"online") {
    setOnline(value.toBool());
  } else if (name == u"mountPath" || name == u"workspacePath") {
    // Both paths are set together: staging only "mountPath" keeps the staged workspace path, or
    // the model's current one if none was staged.
    setPaths(state_.value(QStringLiteral("workspacePath"), workspacePath()).toString(),
             state_.value(QStringLiteral("mountPath"), mountPath()).toString());
  } else if (name == u"activeBoxId") {
    setActiveBoxId(value.toString());
  } else if (name == u"agentsConnected") {
    setAgentsConnected(value.toInt());
  } else if (name == u"awaitingFirstFrame") {
    if (!value.toBool()) {
      overviewShown();
    }
  } else {
    // Reached by "boxRows", "boxTemplates" and "mcpCatalogueTotal", each of which rebuilds the
    // whole list from `state_`.
    listBoxes();
  }
}

void StandInDrive::listBoxes() {
  setBoxes(standInBoxes(state_.value(QStringLiteral("boxRows")).toList()));
  const QString templates = QString::fromStdString(
      standInJson(state_.value(QStringLiteral("boxTemplates"), QVariantList())).dump());
  // One read covers the whole array; if it gives nothing, the model gets an empty template list
  // after the warning.
  const std::optional<std::vector<records::BoxTemplate>> read = readRecordArray(templates, &records::readBoxTemplate);
  if (!read) {
    qWarning("StandInDrive: a template map does not read");
  }
  boxes()->setTemplates(read.value_or(std::vector<records::BoxTemplate>()),
                        state_.value(QStringLiteral("mcpCatalogueTotal"), 21).toInt());
}

}  // namespace olto_app::testing
