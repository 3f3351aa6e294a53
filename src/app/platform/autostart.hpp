#pragma once

#include <optional>

#include <QString>

namespace olto_app::platform {

// Launch at login through an XDG autostart entry in the user's configuration
// directory ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
class Autostart {
 public:
  // `program`: what the entry starts.
  explicit Autostart(QString program);

  QString entryPath() const;
  bool enabled() const;
  // Writes or removes the entry; the error text on failure.
  std::optional<QString> setEnabled(bool enable) const;

 private:
  QString program_;
};

}  // namespace olto_app::platform
