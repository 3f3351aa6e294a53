#pragma once

#include <QString>
#include <QVariantList>

#include "model/launch_at_login.hpp"
#include "model/support/desktop_services.hpp"
#include "support/recorded_calls.hpp"
#include "support/stand_in_drive.hpp"

namespace olto_app::testing {

// The real LaunchAtLogin for the screens under test, on a desktop whose
// autostart entry is as a test sets it (`entryEnabled`) and which has no
// switch to change it, so a toggle leaves it as it was; its actions are
// recorded, each {name, argument}, before the real ones run.
class StandInLaunchAtLogin : public LaunchAtLogin {
  Q_OBJECT
  Q_PROPERTY(bool entryEnabled MEMBER entryEnabled_ NOTIFY enabledChanged)

 public:
  // The base keeps a reference to the services only; they are filled here.
  explicit StandInLaunchAtLogin(QObject* parent = nullptr) : LaunchAtLogin(*standInSession(), services_, parent) {
    services_.launchAtLoginEnabled = [this] { return entryEnabled_; };
  }


  void toggle() override {
    calls_.add(QStringLiteral("toggle"));
    LaunchAtLogin::toggle();
  }
  void reread() override {
    calls_.add(QStringLiteral("reread"));
    LaunchAtLogin::reread();
  }

  // The calls of that action, each {name, argument}.
  Q_INVOKABLE QVariantList called(const QString& name) const { return calls_.named(name); }

 private:
  DesktopServices services_;
  bool entryEnabled_ = false;
  RecordedCalls calls_;
};

}  // namespace olto_app::testing
