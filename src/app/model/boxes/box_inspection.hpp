#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace olto_app {

// The tool counts and shims folder the inspector's doctor shows.
struct BoxDoctorFigures {
  Q_GADGET
  Q_PROPERTY(int total MEMBER total FINAL)
  Q_PROPERTY(int enabled MEMBER enabled FINAL)
  Q_PROPERTY(int excluded MEMBER excluded FINAL)
  // "" for none.
  Q_PROPERTY(QString binDir MEMBER binDir FINAL)

 public:
  int total = 0;
  int enabled = 0;
  int excluded = 0;
  QString binDir;

  bool operator==(const BoxDoctorFigures&) const = default;
};

// What the inspector's tool profile starts from.
struct BoxToolDrafts {
  Q_GADGET
  // A profile word; "" when the box names one this app does not know.
  Q_PROPERTY(QString grant MEMBER grant FINAL)
  Q_PROPERTY(QStringList mcp MEMBER mcp FINAL)
  Q_PROPERTY(QStringList cli MEMBER cli FINAL)

 public:
  QString grant;
  QStringList mcp;
  QStringList cli;

  bool operator==(const BoxToolDrafts&) const = default;
};

// Each member is the report's (the program's doctor counts), else the
// box's, else what the store's catalogue gives; a member absent or null is
// not given.
BoxDoctorFigures boxDoctorFigures(const QVariantMap& report, const QVariantMap& box, int storeTotal);
// The box's tools and profile, else its template's (null when not listed),
// else the whole catalogue with the agent profile. A box naming a profile
// this app does not know gets none, not its template's.
BoxToolDrafts boxToolDrafts(const QVariantMap& box, const QVariant& boxTemplate, const QVariantList& catalogue);

// The two above for the screens, over the maps they hold (box_variants.hpp).
class BoxInspection : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  Q_INVOKABLE olto_app::BoxDoctorFigures doctorFigures(const QVariantMap& report, const QVariantMap& box,
                                                       int storeTotal) const {
    return boxDoctorFigures(report, box, storeTotal);
  }
  Q_INVOKABLE olto_app::BoxToolDrafts toolDrafts(const QVariantMap& box, const QVariant& boxTemplate,
                                                 const QVariantList& catalogue) const {
    return boxToolDrafts(box, boxTemplate, catalogue);
  }
};

}  // namespace olto_app
