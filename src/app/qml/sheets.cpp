#include "sheets.hpp"

#include <QStringList>

#include "model/conflicts/conflict_sheet.hpp"

namespace olto_app {
namespace {

bool plainKind(const QString& kind) {
  static const QStringList kinds{QStringLiteral("signIn"), QStringLiteral("agents"),
                                 QStringLiteral("boxes"), QStringLiteral("recall"),
                                 QStringLiteral("activity")};
  return kinds.contains(kind);
}

}  // namespace

QString Sheets::make(const QString& kind) const { return plainKind(kind) ? kind : QString(); }

QString Sheets::conflict(const QVariantMap& conflict) const {
  return conflictSheetId(conflict.value(QStringLiteral("conflict_id")).toString());
}

QString Sheets::id(const QVariant& sheet) const {
  const QString text = sheet.toString();
  return plainKind(text) || text.startsWith(conflictSheetPrefix()) ? text : QString();
}

QString Sheets::kind(const QString& id) const {
  return id.startsWith(conflictSheetPrefix()) ? QStringLiteral("conflict") : id;
}

}  // namespace olto_app
