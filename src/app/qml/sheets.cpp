/*
 * Checks sheet values and derives their kinds; the QML methods share the two free functions with
 * C++ callers, so both sides agree.
 */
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

QString sheetId(const QString& sheet) {
  // The prefix alone is enough to pass: the text after it is not checked, and the value is
  // returned unchanged.
  return plainKind(sheet) || sheet.startsWith(conflictSheetPrefix()) ? sheet : QString();
}

QString sheetKind(const QString& id) {
  return id.startsWith(conflictSheetPrefix()) ? QStringLiteral("conflict") : id;
}

QString Sheets::make(const QString& kind) const { return plainKind(kind) ? kind : QString(); }

QString Sheets::conflict(const QVariantMap& conflict) const {
  // A record without "conflict_id" passes an empty string on, since a missing map key reads as an
  // invalid QVariant.
  return conflictSheetId(conflict.value(QStringLiteral("conflict_id")).toString());
}

QString Sheets::id(const QVariant& sheet) const { return sheetId(sheet.toString()); }

QString Sheets::kind(const QString& id) const { return sheetKind(id); }

}  // namespace olto_app
