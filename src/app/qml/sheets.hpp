#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace olto_app {

// The id of a sheet value; empty for none or an unknown one.
QString sheetId(const QString& sheet);
// "conflict" for a conflict's sheet, else the id itself.
QString sheetKind(const QString& id);

// The main window's sheets are named by their id, as SheetRouter.activeSheet
// holds them: "signIn", "agents", "boxes", "recall", "activity", or
// "conflict-" followed by the conflict's id. Sheets with the same id are the
// same sheet on screen.
class Sheets : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit Sheets(QObject* parent = nullptr) : QObject(parent) {}

  // The sheet of a kind without a value; empty for an unknown kind.
  Q_INVOKABLE QString make(const QString& kind) const;
  // The conflict review sheet of a conflict record.
  Q_INVOKABLE QString conflict(const QVariantMap& conflict) const;
  // The id of a sheet value; empty for none or an unknown one.
  Q_INVOKABLE QString id(const QVariant& sheet) const;
  // "conflict" for a conflict's sheet, else the id itself.
  Q_INVOKABLE QString kind(const QString& id) const;
};

}  // namespace olto_app
