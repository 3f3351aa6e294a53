#pragma once

#include <map>
#include <memory>
#include <optional>

#include <QString>
#include <QTemporaryDir>

namespace olto_app {

// The merged texts handed to the user's editor while a conflict sheet is
// open: one file per operation, in a private folder (0700) of its own that
// goes away with the sheet. Each is saved as plain text under a tame name,
// never under the name the agent chose.
class MergedTexts {
 public:
  explicit MergedTexts(QString temporaryRoot);

  // Writes the text of an operation; the file's path, or the error.
  struct Written {
    QString path;
    QString error;
  };
  Written write(int position, const QString& text, const QString& filename);
  // The operation's file read back as UTF-8; none when it is not there or not UTF-8.
  std::optional<QString> read(int position) const;
  // Removes every file and the folder.
  void clear();

  // The start of the private folder's name.
  static QString folderPrefix();
  // The last component of a workspace path, with anything that is not a
  // letter, a digit, ".", "-" or "_" replaced and leading dots dropped,
  // ending in ".txt".
  static QString plainTextName(const QString& filename);

 private:
  QString temporaryRoot_;
  std::unique_ptr<QTemporaryDir> folder_;
  std::map<int, QString> files_;
};

// Removes this user's folders whose names begin with the prefix: what runs
// that ended without cleaning up left behind. Links are never followed.
void removeLeftoverFolders(const QString& temporaryRoot, const QString& prefix);

}  // namespace olto_app
