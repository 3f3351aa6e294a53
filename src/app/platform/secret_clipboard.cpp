/*
 * Puts text on the clipboard and, if it is secret, clears it after a set delay unless the
 * clipboard has changed.
 */
#include "platform/secret_clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace olto_app::platform {

namespace {

const QString kPasswordManagerHint = QStringLiteral("x-kde-passwordManagerHint");

}  // namespace

SecretClipboard::SecretClipboard(std::chrono::milliseconds clearAfter, QObject* parent) : QObject(parent) {
  clearTimer_.setSingleShot(true);
  clearTimer_.setInterval(clearAfter);
  connect(&clearTimer_, &QTimer::timeout, this, &SecretClipboard::clearIfStillOurs);
}

void SecretClipboard::copy(const QString& text, bool secret) {
  auto* data = new QMimeData;
  data->setText(text);
  if (secret) {
    data->setData(kPasswordManagerHint, QByteArrayLiteral("secret"));
  }
  QGuiApplication::clipboard()->setMimeData(data);
  if (secret) {
    secret_ = text;
    // Restarts a running timer: with a 30 s delay, a second secret copied after 20 s still gets
    // its full 30 s.
    clearTimer_.start();
  } else {
    secret_.clear();
    clearTimer_.stop();
  }
}

// Both the text and the hint have to match, so the same text copied elsewhere without the hint
// stays.
void SecretClipboard::clearIfStillOurs() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard->mimeData();
  // Whatever the user copied since stays.
  if (data != nullptr && data->text() == secret_ && data->data(kPasswordManagerHint) == "secret") {
    clipboard->clear();
  }
  secret_.clear();
}

}  // namespace olto_app::platform
