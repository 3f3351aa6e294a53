#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>

namespace olto_app {

// Whether the screens draw dark. Follows the desktop's colour scheme: the
// settings portal's org.freedesktop.appearance color-scheme (watched for
// changes), else the GNOME gsettings key, else the lightness of the palette's
// window colour. OLTODRIVE_COLOR_SCHEME=light|dark pins it (tests,
// screenshots).
class ColorScheme : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
  Q_PROPERTY(QString source READ source CONSTANT)

 public:
  explicit ColorScheme(QObject* parent = nullptr);

  // Puts the question to the desktop now, so that the first ColorScheme,
  // made while the window loads, finds the answer waiting instead of
  // waiting for it on the GUI thread. Needs the application object.
  static void askEarly();

  bool dark() const { return dark_; }
  // Where the answer came from: "environment", "portal", "gsettings" or "palette".
  QString source() const { return source_; }

 signals:
  void darkChanged();

 private slots:
  void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void setDark(bool dark);

  bool dark_ = false;
  QString source_;
};

// The portal's color-scheme value (1 prefers dark; 0, no preference, and 2 are light).
bool portalValueIsDark(const QVariant& value);

}  // namespace olto_app
