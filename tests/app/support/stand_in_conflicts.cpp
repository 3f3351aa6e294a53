/*
 * Turns what a test sets into the answers the conflict screens read, and logs the actions they
 * call. A detail is held twice, as the map given and as the record decoded from it, and both are
 * in place before the change signal goes out. Head reads are only numbered and queued until
 * `answerReads`, while an opened merge can be read back at once.
 */
#include "support/stand_in_conflicts.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include "model/conflicts/conflict_session.hpp"

namespace olto_app::testing {

void StandInConflicts::setInspectedConflictDetail(const QVariant& detail) {
  shown_ = detail;
  // Cleared first, so a null detail, or one that does not decode, leaves no record of the conflict
  // before it.
  detail_.reset();
  if (!detail.isNull() && detail.isValid()) {
    const QByteArray printed = QJsonDocument(QJsonObject::fromVariantMap(shown_.toMap())).toJson();
    auto decoded = records::decodeInspectedConflict(printed.toStdString());
    if (decoded) {
      detail_ = std::move(*decoded);
    } else {
      qWarning("a stand-in detail the program would not print");
    }
  }
  emit inspectedConflictDetailChanged();
}

void StandInConflicts::setDiscarding(const QVariant& conflict) {
  if (conflict != discarding_) {
    discarding_ = conflict;
    emit discardingChanged();
  }
}

void StandInConflicts::setInstructionApprovalNeeded(bool needed) {
  if (needed != instructionApprovalNeeded_) {
    instructionApprovalNeeded_ = needed;
    emit instructionApprovalNeededChanged();
  }
}

int StandInConflicts::readHeadFileContent(const QString& path) {
  reads_.append(path);
  record(QStringLiteral("readHeadFileContent"), path);
  // The number is the read's place in `reads_` counted from 1, which `answerReads` gives back as
  // index + 1.
  return static_cast<int>(reads_.size());
}

void StandInConflicts::answerReads() {
  // The list is kept, so a second call answers the earlier reads again.
  for (int index = 0; index < reads_.size(); ++index) {
    emit headFileContentRead(index + 1, headTexts_.value(reads_[index]));
  }
}

QString StandInConflicts::openConflictMergedInEditor(int position, const QString& merged, const QString& filename) {
  record(QStringLiteral("openConflictMergedInEditor"),
         QVariantMap{{QStringLiteral("position"), position},
                     {QStringLiteral("merged"), merged},
                     {QStringLiteral("filename"), filename}});
  mergedFiles_.insert(QString::number(position), merged);
  return QStringLiteral("/tmp/olto-drive-merged-x/") + QString::number(position) + QStringLiteral("/file.txt");
}

std::optional<QString> StandInConflicts::readMergedFile(int position) const {
  const QVariant text = mergedFiles_.value(QString::number(position));
  // Text that is there but empty still counts as a merge; only a position without an entry gives
  // nullopt.
  return text.isValid() ? std::optional<QString>(text.toString()) : std::nullopt;
}

void StandInConflicts::resolve(const QString& conflictId, const OpDecisions& decisions, bool allowInstruct) {
  QVariantMap byPosition;
  for (const auto& [position, decision] : decisions) {
    QVariantMap entry{{QStringLiteral("decision"), ConflictSession::decisionName(decision)}};
    // Only an edited decision carries text, so the others have no "text" key.
    if (const auto* edited = std::get_if<records::Edited>(&decision)) {
      entry.insert(QStringLiteral("text"), QString::fromStdString(edited->text));
    }
    byPosition.insert(QString::number(position), entry);
  }
  record(QStringLiteral("resolveConflictOperations"),
         QVariantMap{{QStringLiteral("conflictId"), conflictId},
                     {QStringLiteral("decisions"), byPosition},
                     {QStringLiteral("allowInstruct"), allowInstruct}});
}

}  // namespace olto_app::testing
