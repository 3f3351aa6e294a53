#pragma once

#include <QVariantList>
#include <QVariantMap>

#include "model/drive/file_panels.hpp"
#include "model/support/desktop_services.hpp"

namespace olto_app::testing {

// The real FilePanels for the screens under test, on a desktop whose save
// panel answers at once with the suggested name in /tmp; each panel asked
// for is kept in `asked` as {name, nameFilters, acceptLabel}.
class StandInPanels : public FilePanels {
  Q_OBJECT
  Q_PROPERTY(QVariantList asked READ asked NOTIFY askedChanged)

 public:
  // The base keeps a reference to the services only; they are filled here.
  explicit StandInPanels(QObject* parent = nullptr) : FilePanels(services_, parent) {
    services_.chooseSaveFile = [this](const SaveRequest& request, const PanelAnswer& chosen) {
      asked_.append(QVariantMap{{QStringLiteral("name"), request.suggestedName},
                                {QStringLiteral("nameFilters"), request.nameFilters},
                                {QStringLiteral("acceptLabel"), request.acceptLabel}});
      emit askedChanged();
      chosen(QStringLiteral("/tmp/") + request.suggestedName);
    };
  }

  QVariantList asked() const { return asked_; }

 signals:
  void askedChanged();

 private:
  DesktopServices services_;
  QVariantList asked_;
};

}  // namespace olto_app::testing
