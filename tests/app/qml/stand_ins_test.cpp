// The stand-ins the screens' tests pass for the app's models carry the real
// models' names: a property or method of a real model missing from its
// stand-in, a stand-in's name no real model has, or a typed property whose
// type differs, fails here instead of passing the screens' tests unseen.
#include <map>
#include <memory>
#include <set>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include "model/account/recovery_model.hpp"
#include "model/boxes/boxes_hub_store.hpp"
#include "model/boxes/boxes_model.hpp"
#include "model/conflicts/conflict_review_model.hpp"
#include "model/drive/drive_model.hpp"
#include "support/stand_in_conflicts.hpp"
#include "support/stand_in_drive.hpp"

Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

namespace {

using olto_app::testing::StandInConflicts;

// The stand-ins' own means of recording what the screens call.
const std::set<QString> kRecorders = {QStringLiteral("calls"), QStringLiteral("record"), QStringLiteral("called")};

struct Member {
  QMetaType type;  // of a property; invalid for a method
  std::set<qsizetype> arities;
};

using Members = std::map<QString, Member>;

// The properties and public methods an object shows QML, above QObject's.
Members membersOf(const QMetaObject& meta) {
  Members members;
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    members[QString::fromLatin1(property.name())].type = property.metaType();
  }
  for (int i = QObject::staticMetaObject.methodCount(); i < meta.methodCount(); ++i) {
    const QMetaMethod method = meta.method(i);
    if (method.methodType() == QMetaMethod::Signal || method.access() != QMetaMethod::Public) {
      continue;
    }
    members[QString::fromLatin1(method.name())].arities.insert(method.parameterCount());
  }
  return members;
}

bool typed(const QMetaType& type) { return type.isValid() && type != QMetaType::fromType<QVariant>(); }

}  // namespace

class StandInsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    olto_app::testing::standInSession() = &session_;
    qmlRegisterType<olto_app::testing::StandInDrive>("OltoDriveTest", 1, 0, "StandInDrive");
    engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
  }

  void carryTheRealNames_data() {
    QTest::addColumn<QString>("standIn");
    // The model the stand-in is passed for: it carries every name of it.
    QTest::addColumn<const QMetaObject*>("model");
    // Further models some screens pass the same stand-in for: its names
    // beyond the first model's are theirs.
    QTest::addColumn<QList<const QMetaObject*>>("alsoFor");
    // Names of the stand-in's own, for the tests to set what a screen shows.
    QTest::addColumn<QStringList>("knobs");

    QTest::newRow("drive") << QStringLiteral("StandInModel.qml") << &olto_app::DriveModel::staticMetaObject
                           << QList<const QMetaObject*>{&olto_app::ConflictReviewModel::staticMetaObject,
                                                        &olto_app::RecoveryModel::staticMetaObject}
                           // The real model, fed through `state` and showing the map
                           // it was given.
                           << QStringList{QStringLiteral("state"), QStringLiteral("overview")};
    QTest::newRow("conflicts") << QString() << &olto_app::ConflictReviewModel::staticMetaObject
                               << QList<const QMetaObject*>{}
                               << QStringList{QStringLiteral("headTexts"), QStringLiteral("mergedFiles"),
                                              QStringLiteral("reads"), QStringLiteral("answerReads")};
  }

  void carryTheRealNames() {
    QFETCH(QString, standIn);
    QFETCH(const QMetaObject*, model);
    QFETCH(QList<const QMetaObject*>, alsoFor);
    QFETCH(QStringList, knobs);

    std::unique_ptr<QObject> made;
    const QMetaObject* standInMeta = &StandInConflicts::staticMetaObject;
    if (!standIn.isEmpty()) {
      made = make(standIn);
      QVERIFY(made);
      standInMeta = made->metaObject();
    }
    const Members standIns = membersOf(*standInMeta);
    const Members real = membersOf(*model);

    QStringList missing;
    for (const auto& [name, member] : real) {
      const auto found = standIns.find(name);
      if (found == standIns.end()) {
        missing << name;
      } else if (typed(member.type) && typed(found->second.type) && member.type != found->second.type) {
        missing << name + QStringLiteral(" as ") + QString::fromLatin1(member.type.name());
      } else if (!member.arities.empty() &&
                 (found->second.arities.empty() || !member.arities.contains(*found->second.arities.rbegin()))) {
        missing << name + QStringLiteral(" with its arguments");
      }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("the stand-in lacks ") + missing.join(u", ")));

    Members known = real;
    for (const QMetaObject* other : alsoFor) {
      known.merge(membersOf(*other));
    }
    QStringList unknown;
    for (const auto& [name, member] : standIns) {
      Q_UNUSED(member);
      if (!known.contains(name) && !kRecorders.contains(name) && !knobs.contains(name)) {
        unknown << name;
      }
    }
    QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("no model has ") + unknown.join(u", ")));
  }

 private:
  std::unique_ptr<QObject> make(const QString& standIn) {
    QQmlComponent component(&engine_, QUrl::fromLocalFile(QStringLiteral(OLTO_TEST_SOURCE_DIR "/") + standIn));
    if (!component.isReady()) {
      qWarning() << component.errorString();
      return nullptr;
    }
    return std::unique_ptr<QObject>(component.create());
  }

  olto_app::CommandSession session_;
  QQmlEngine engine_;
};

QTEST_MAIN(StandInsTest)

#include "stand_ins_test.moc"
