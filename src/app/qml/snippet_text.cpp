#include "snippet_text.hpp"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

namespace olto_app {

QString SnippetText::markdownHtml(const QString& markdown) {
  QTextDocument document;
  document.setMarkdown(markdown.trimmed(), QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                           QTextDocument::MarkdownNoHTML));
  // A heading in a four-line excerpt is set as strong text, not as a title.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (block.blockFormat().headingLevel() == 0) {
      continue;
    }
    QTextCursor cursor(block);
    QTextBlockFormat plain = block.blockFormat();
    plain.setHeadingLevel(0);
    plain.setTopMargin(0);
    plain.setBottomMargin(0);
    cursor.setBlockFormat(plain);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat strong;
    strong.setProperty(QTextFormat::FontSizeAdjustment, 0);
    strong.setFontWeight(QFont::DemiBold);
    cursor.mergeCharFormat(strong);
  }
  // Images would be loaded from wherever the snippet points: keep their text.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      const QTextFragment part = fragment.fragment();
      if (!part.isValid() || !part.charFormat().isImageFormat()) {
        continue;
      }
      QTextCursor cursor(&document);
      cursor.setPosition(part.position());
      cursor.setPosition(part.position() + part.length(), QTextCursor::KeepAnchor);
      const QString alt = part.charFormat().stringProperty(QTextFormat::ImageAltText);
      cursor.insertText(QStringLiteral("[") + (alt.isEmpty() ? QStringLiteral("image") : alt) + QStringLiteral("]"),
                        QTextCharFormat());
      // The block changed under the iterator: start it again.
      fragment = block.begin();
    }
  }
  // The screen's own font and colours apply, not the document's defaults.
  return document.toHtml().replace(QRegularExpression(QStringLiteral("<body style=\"[^\"]*\">")),
                                   QStringLiteral("<body>"));
}

}  // namespace olto_app
