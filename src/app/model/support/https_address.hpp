#pragma once

#include <optional>

#include <QString>
#include <QUrl>

namespace olto_app {

// An address the app may hand to the browser: a whole URL with a host whose
// scheme is written "https" exactly (QUrl would lower-case "HTTPS").
inline std::optional<QUrl> httpsAddress(const QString& text) {
  if (!text.startsWith(QStringLiteral("https:"))) {
    return std::nullopt;
  }
  const QUrl address(text, QUrl::StrictMode);
  if (!address.isValid() || address.host().isEmpty()) {
    return std::nullopt;
  }
  return address;
}

}  // namespace olto_app
