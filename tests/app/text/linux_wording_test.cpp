// The app's texts are written as they read on Linux, where they are shown:
// a text naming the Mac, its Finder, keychain or Command key would reach the
// screen as it stands.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An escaped character is taken as a pair, so \" inside a text does not end it. Only double-quoted
// texts that close on the same line are found.
const std::regex kQuoted(R"("(?:[^"\\]|\\.)*")");
// The word boundaries let words such as "Machine" pass. The key symbols stand outside them, as
// they are not word characters.
const std::regex kMacWording(R"(\b(?:Mac|Macs|macOS|Finder|Keychain|FSEvents)\b|[Mm]enu bar|press Return|⌘|⌥)");

// Judges a line by its first characters only, so a comment after code on the same line does not
// make it a comment line. A blank line is none either.
bool isCommentLine(const std::string& line) {
  const auto start = line.find_first_not_of(" \t");
  return start != std::string::npos &&
         (line.compare(start, 2, "//") == 0 || line.compare(start, 2, "/*") == 0 || line[start] == '*');
}

// "file:line: text" for each quoted text of `file` with Mac wording.
std::vector<std::string> macWordingIn(const fs::path& file) {
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string line;
  // The number advances in the loop header, so skipped comment lines still count and the reported
  // line is the real one.
  for (int number = 1; std::getline(in, line); ++number) {
    if (isCommentLine(line)) {
      continue;
    }
    for (std::sregex_iterator it(line.begin(), line.end(), kQuoted), end; it != end; ++it) {
      if (std::regex_search(it->str(), kMacWording)) {
        found.push_back(file.string() + ":" + std::to_string(number) + ": " + it->str());
      }
    }
  }
  return found;
}

std::vector<std::string> macWordingUnder(const fs::path& root) {
  std::vector<std::string> found;
  // The iterator throws if root does not exist, and the order in which it visits files is
  // unspecified.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() &&
        (extension == ".qml" || extension == ".js" || extension == ".cpp" || extension == ".hpp")) {
      for (std::string& hit : macWordingIn(entry.path())) {
        found.push_back(std::move(hit));
      }
    }
  }
  return found;
}

TEST(LinuxWording, FindsMacWordingInQuotedTexts) {
  const fs::path folder = fs::path(testing::TempDir()) / "linux_wording_sample";
  fs::create_directories(folder);
  // The stream is a temporary, closed at the end of this statement, so the sample is fully written
  // before the scan reads it.
  std::ofstream(folder / "Sample.qml") << "// Like Finder does, a comment may name the Mac.\n"
                                          "Text { text: \"Show in Files\" }\n"
                                          "Text { text: \"Free on this Mac\" }\n"
                                          "Text { text: \"Press ⌘R\" }\n";
  const std::vector<std::string> found = macWordingUnder(folder);
  // Removed before the assertions, as a failing ASSERT returns at once and would leave the folder
  // behind.
  fs::remove_all(folder);
  ASSERT_EQ(found.size(), 2U);
  EXPECT_NE(found[0].find("Sample.qml:3: \"Free on this Mac\""), std::string::npos) << found[0];
  EXPECT_NE(found[1].find("Sample.qml:4:"), std::string::npos) << found[1];
}

TEST(LinuxWording, TheAppShowsNoMacWording) {
  const fs::path app = fs::path(OLTO_TEST_SOURCE_DIR) / ".." / ".." / ".." / "src" / "app";
  ASSERT_TRUE(fs::is_directory(app)) << app;
  std::string report;
  // Hits are gathered into one report, so a single failure names every text to change.
  for (const std::string& hit : macWordingUnder(app)) {
    report += hit + "\n";
  }
  EXPECT_TRUE(report.empty()) << report;
}

}  // namespace
