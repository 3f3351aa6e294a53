#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

namespace olto_app {

// The records' UTF-8 texts as Qt texts, and back.
inline QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QStringList qStringList(const std::vector<std::string>& words) {
  QStringList list;
  for (const std::string& word : words) {
    list.append(qText(word));
  }
  return list;
}

// "1 agent", "2 agents": the count and its word, plural unless one.
inline QString plural(qint64 count, const QString& word) {
  return QString::number(count) + u' ' + word + (count == 1 ? QString() : QStringLiteral("s"));
}

inline std::vector<std::string> stdStrings(const QStringList& words) {
  std::vector<std::string> list;
  for (const QString& word : words) {
    list.push_back(word.toStdString());
  }
  return list;
}

}  // namespace olto_app
