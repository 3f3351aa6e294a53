// The stand-ins the screens' tests pass for a model they do not derive from
// (the conflict review's is a ConflictCommands of its own) carry the real
// model's names: a property or method of the real model missing from its
// stand-in, a stand-in's name the model lacks, or a typed property whose
// type differs, fails here instead of passing the screens' tests unseen.
#include <map>
#include <set>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QtTest>

#include "model/conflicts/conflict_review_model.hpp"
#include "support/stand_in_conflicts.hpp"

namespace {

using olto_app::testing::StandInConflicts;

// The stand-ins' own means of reading what the screens called.
const std::set<QString> kRecorders = {QStringLiteral("called")};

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
  void carryTheRealNames_data() {
    QTest::addColumn<const QMetaObject*>("standIn");
    // The model the stand-in is passed for: it carries every name of it.
    QTest::addColumn<const QMetaObject*>("model");
    // Names of the stand-in's own, for the tests to set what a screen shows.
    QTest::addColumn<QStringList>("knobs");

    QTest::newRow("conflicts") << &StandInConflicts::staticMetaObject
                               << &olto_app::ConflictReviewModel::staticMetaObject
                               << QStringList{QStringLiteral("headTexts"), QStringLiteral("mergedFiles"),
                                              QStringLiteral("reads"), QStringLiteral("answerReads")};
  }

  void carryTheRealNames() {
    QFETCH(const QMetaObject*, standIn);
    QFETCH(const QMetaObject*, model);
    QFETCH(QStringList, knobs);

    const Members standIns = membersOf(*standIn);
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

    QStringList unknown;
    for (const auto& [name, member] : standIns) {
      Q_UNUSED(member);
      if (!real.contains(name) && !kRecorders.contains(name) && !knobs.contains(name)) {
        unknown << name;
      }
    }
    QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("no model has ") + unknown.join(u", ")));
  }
};

QTEST_MAIN(StandInsTest)

#include "stand_ins_test.moc"
