#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace olto_app {

// Recall snippets for display. A Markdown snippet is rendered to rich text
// without its raw HTML and with images reduced to their text, so that an
// agent's words can neither fetch anything nor run anything.
class SnippetText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit SnippetText(QObject* parent = nullptr) : QObject(parent) {}

  Q_INVOKABLE static QString markdownHtml(const QString& markdown);
};

}  // namespace olto_app
