/*
 * Derives the gallery's filter pills from the templates at hand. Known keys are walked in their
 * fixed order and kept when a template uses them; unknown keys are then collected, sorted and
 * given labels made from the key itself.
 */
#include "model/boxes/template_categories.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "model/support/qt_text.hpp"

namespace olto_app {

namespace {

constexpr std::array<std::string_view, 7> kKnownCategories = {"minimal", "memory", "code", "review",
                                                                "research", "ops",    "custom"};

bool isKnown(const std::string& key) { return std::ranges::find(kKnownCategories, key) != kKnownCategories.end(); }

// Each run of non-space characters with its first character upper case and
// the rest lower case; the spaces kept as they are.
QString capitalisedWords(const QString& text) {
  QString result;
  result.reserve(text.size());
  qsizetype at = 0;
  while (at < text.size()) {
    qsizetype end = at;
    const bool spaces = text.at(at).isSpace();
    // The character at `at` matches its own kind, so each run holds at least one character: the
    // outer loop advances and first(1) has something to take. "data  SCIENCE" becomes "Data
    // Science", with both spaces kept.
    while (end < text.size() && text.at(end).isSpace() == spaces) {
      ++end;
    }
    const QString run = text.sliced(at, end - at);
    result += spaces ? run : run.first(1).toUpper() + run.sliced(1).toLower();
    at = end;
  }
  return result;
}

}  // namespace

QList<TemplateCategory> templateCategories(const std::vector<records::BoxTemplate>& templates) {
  // Present even without templates, so the result is never empty.
  QList<TemplateCategory> categories{{kAllTemplates, QStringLiteral("All")}};
  for (std::string_view key : kKnownCategories) {
    const auto first = std::ranges::find_if(templates, [&](const records::BoxTemplate& t) { return t.categoryKey() == key; });
    if (first != templates.end()) {
      categories.append({qText(key), qText(first->categoryLabel())});
    }
  }
  // The set both drops duplicates and sorts: "zeta", "alpha", "zeta" yields "alpha", then "zeta".
  std::set<QString> others;
  for (const records::BoxTemplate& boxTemplate : templates) {
    const std::string key = boxTemplate.categoryKey();
    if (!isKnown(key)) {
      others.insert(qText(key));
    }
  }
  for (const QString& key : others) {
    categories.append({key, capitalisedWords(key)});
  }
  return categories;
}

}  // namespace olto_app
