#pragma once

#include <QObject>

#include "model/support/desktop_services.hpp"

namespace olto_app {

class CommandSession;

// Whether the app starts when the user logs in: the desktop's own switch
// (DesktopServices), read afresh each time, so that a change made outside
// the app shows once the entry is read again. A switch that fails leaves
// the state as it was and says why in the session's notice.
class LaunchAtLogin : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged FINAL)

 public:
  LaunchAtLogin(CommandSession& session, const DesktopServices& services, QObject* parent = nullptr);

  bool enabled() const;

  // Turns it the other way. Whatever happens, enabledChanged tells what it
  // is now: a menu's check mark or a switch flips by itself on a click.
  // Virtual, as reread: the screens' tests record them.
  Q_INVOKABLE virtual void toggle();
  // Reads the desktop's entry again, for a screen that shows it anew.
  Q_INVOKABLE virtual void reread() { emit enabledChanged(); }

 signals:
  void enabledChanged();

 private:
  CommandSession& session_;
  const DesktopServices& services_;
};

}  // namespace olto_app
