/*
 * Keeps one text file per operation in a temporary folder that is made on the first write and
 * removed by clear. The path of each successful write is remembered by position, and read looks
 * only there. Folders left by earlier runs are found again by the shared name prefix.
 */
#include "model/conflicts/merged_texts.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <unistd.h>

namespace olto_app {

namespace {

const QString kFolderPrefix = QStringLiteral("olto-drive-merged-");
constexpr int kMaxNameLength = 120;

}  // namespace

MergedTexts::MergedTexts(QString temporaryRoot) : temporaryRoot_(std::move(temporaryRoot)) {}

// For example "notes/.env file" becomes ".env_file", then "env_file", then "env_file.txt". A path
// ending in a slash has an empty last part and gives "merged.txt".
QString MergedTexts::plainTextName(const QString& filename) {
  const QString last = filename.section(u'/', -1);
  QString name;
  for (const QChar c : last) {
    name.append(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' ? c : QChar(u'_'));
  }
  while (name.startsWith(u'.')) {
    name.remove(0, 1);
  }
  // Cut before the suffix is added, so a long name still ends in ".txt".
  name.truncate(kMaxNameLength);
  if (name.isEmpty()) {
    name = QStringLiteral("merged");
  }
  if (!name.endsWith(QStringLiteral(".txt"))) {
    name.append(QStringLiteral(".txt"));
  }
  return name;
}

MergedTexts::Written MergedTexts::write(int position, const QString& text, const QString& filename) {
  if (!folder_) {
    folder_ = std::make_unique<QTemporaryDir>(temporaryRoot_ + u'/' + kFolderPrefix + QStringLiteral("XXXXXX"));
  }
  if (!folder_->isValid()) {
    const QString error = folder_->errorString();
    // Dropping the invalid folder lets the next write try to make a new one.
    folder_.reset();
    return {{}, error};
  }
  // A folder per operation: two operations on files of the same name keep
  // two files.
  const QString operationFolder = folder_->filePath(QString::number(position));
  if (!QDir().mkpath(operationFolder)) {
    return {{}, QStringLiteral("Could not create ") + operationFolder};
  }
  const QString path = operationFolder + u'/' + kFolderPrefix + plainTextName(filename);
  // The text goes to a temporary file that commit renames over the path, so a failed write leaves
  // an earlier file whole.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    return {{}, file.errorString()};
  }
  file.write(text.toUtf8());
  if (!file.commit()) {
    return {{}, file.errorString()};
  }
  // Recorded only after the commit, so read is not sent to a file that was never finished.
  files_[position] = path;
  return {path, {}};
}

std::optional<QString> MergedTexts::read(int position) const {
  const auto found = files_.find(position);
  if (found == files_.end()) {
    return std::nullopt;
  }
  QFile file(found->second);
  if (!file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(file.readAll());
  // Bad bytes would otherwise come back as replacement characters and end up in the user's edit.
  if (decoder.hasError()) {
    return std::nullopt;
  }
  return text;
}

void MergedTexts::clear() {
  files_.clear();
  // Destroying the QTemporaryDir deletes the folder with its contents.
  folder_.reset();
}

QString MergedTexts::folderPrefix() { return kFolderPrefix; }

void removeLeftoverFolders(const QString& temporaryRoot, const QString& prefix) {
  const QFileInfoList entries = QDir(temporaryRoot).entryInfoList({prefix + u'*'},
                                                                  QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QFileInfo& entry : entries) {
    // Only real folders of this user: a link is never followed.
    if (!entry.isSymLink() && entry.ownerId() == ::getuid()) {
      QDir(entry.filePath()).removeRecursively();
    }
  }
}

}  // namespace olto_app
