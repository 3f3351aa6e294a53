#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace olto_app {
class DriveModel;
}

namespace olto_app::platform {

// Whether the system can reach beyond this machine: online while it has a
// default route (IPv4 or IPv6), the test GLib's own monitor makes, read from
// the kernel's routing table over netlink and again on each route, address or
// link change. Where netlink cannot be read, it counts as online.
class DefaultRouteWatch : public QObject {
  Q_OBJECT

 public:
  explicit DefaultRouteWatch(QObject* parent = nullptr);
  ~DefaultRouteWatch() override;

  bool online() const { return online_; }

 signals:
  void onlineChanged(bool online);

 private:
  void reread();

  int socket_ = -1;
  QSocketNotifier* changes_ = nullptr;
  bool online_ = true;
};

// Feeds the model's `online` from a DefaultRouteWatch it owns.
void watchNetwork(DriveModel& model);

}  // namespace olto_app::platform
