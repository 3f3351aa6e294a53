#pragma once

#include <chrono>

#include <QObject>
#include <QString>
#include <QTimer>

namespace olto_app::platform {

// The clipboard for texts the user copies. A secret carries the hint that
// tells clipboard managers and password managers not to keep it
// (x-kde-passwordManagerHint "secret"), and is cleared after a while if
// the clipboard still holds it.
class SecretClipboard : public QObject {
  Q_OBJECT

 public:
  explicit SecretClipboard(std::chrono::milliseconds clearAfter = std::chrono::minutes(1), QObject* parent = nullptr);

  void copy(const QString& text, bool secret);

 private:
  void clearIfStillOurs();

  QTimer clearTimer_;
  QString secret_;
};

}  // namespace olto_app::platform
