// The templates gallery from templates as the program prints them (read by
// the app's own reader): its category pills, each card's texts at their
// boundaries and what names it, and the list as the chosen category and the
// templates change.

#include "model/boxes/template_gallery.hpp"

#include <QSignalSpy>
#include <QtTest>

#include "model/boxes/template_card_presentation.hpp"

namespace olto_app {

namespace {

// Lays the given members over a minimal template, so a case names just what it is about:
// {"category": "ops"} keeps the id "tpl" and the name "Template". A member given here replaces the
// default of the same key. The members must leave something the reader accepts, because its result
// is dereferenced directly.
records::BoxTemplate boxTemplate(const nlohmann::json& members) {
  nlohmann::json value = {{"id", "tpl"}, {"name", "Template"}, {"category", "code"}};
  value.update(members);
  return *records::readBoxTemplate(value);
}

// Takes a JSON array of member objects and keeps their order, which the row checks compare
// against. An element needs to carry only what differs from the defaults in boxTemplate.
std::vector<records::BoxTemplate> templates(const QString& text) {
  std::vector<records::BoxTemplate> list;
  for (const nlohmann::json& members : nlohmann::json::parse(text.toStdString())) {
    list.push_back(boxTemplate(members));
  }
  return list;
}

// Test data travels through the QTest columns as text: a row dumps its JSON here and the test
// function parses it back.
QString json(const nlohmann::json& value) { return QString::fromStdString(value.dump()); }

// "key=Label" per pill, for a readable comparison.
QStringList pills(const QList<TemplateCategory>& categories) {
  QStringList shown;
  for (const TemplateCategory& category : categories) {
    shown << category.key + u'=' + category.label;
  }
  return shown;
}

// Goes through rows(), so it sees the templates left after the category filter, in the order
// shown.
QStringList shownIds(const TemplateGallery& gallery) {
  QStringList ids;
  for (const QVariant& row : gallery.rows()) {
    ids << row.toMap().value(QStringLiteral("id")).toString();
  }
  return ids;
}

// Numbers the names from 1 so a cut list shows where it was cut: names(3, "m") is ["m1", "m2",
// "m3"], and a count of 0 gives an empty array, not null.
nlohmann::json names(int count, const char* prefix) {
  nlohmann::json list = nlohmann::json::array();
  for (int i = 1; i <= count; ++i) {
    list.push_back(prefix + std::to_string(i));
  }
  return list;
}

}  // namespace

// Qt Test runs the private slots as tests and pairs each slot ending in _data with the one of the
// same name without it. The column names and types there must match the QFETCH lines of its
// partner.
class TemplateGalleryTest : public QObject {
  Q_OBJECT

 private slots:
  void categoriesKnownFirstThenTheOthersByKey_data() {
    QTest::addColumn<QString>("templates");
    QTest::addColumn<QStringList>("expected");

    // The "all" pill does not come from a template, so it is there even for an empty list.
    QTest::newRow("none: All alone") << QStringLiteral("[]") << QStringList{QStringLiteral("all=All")};
    // Seven templates give eight pills, "all" included. "Code " has a capital and a trailing space
    // and still lands in the known "code" pill, so keys are trimmed and lower-cased before they
    // are matched.
    QTest::newRow("known ones in their fixed order, not the templates'")
        << json({{{"id", "1"}, {"category", "ops"}},
                 {{"id", "2"}, {"category", "custom"}},
                 {{"id", "3"}, {"category", "minimal"}},
                 {{"id", "4"}, {"category", "research"}},
                 {{"id", "5"}, {"category", "Code "}},
                 {{"id", "6"}, {"category", "review"}},
                 {{"id", "7"}, {"category", "memory"}}})
        << QStringList{QStringLiteral("all=All"),         QStringLiteral("minimal=Minimal"),
                       QStringLiteral("memory=Memory"),   QStringLiteral("code=Code"),
                       QStringLiteral("review=Review"),   QStringLiteral("research=Research"),
                       QStringLiteral("ops=Ops"),         QStringLiteral("custom=Custom")};
    // The template says "review", but builtin is false: it counts under "custom" and no Review
    // pill appears for it.
    QTest::newRow("a custom template is custom whatever its category")
        << json({{{"id", "1"}, {"category", "review"}, {"builtin", false}}})
        << QStringList{QStringLiteral("all=All"), QStringLiteral("custom=Custom")};
    // Six templates give six pills: "all", the known "code", and four others, as "data" appears
    // twice but is shown once. Keys are compared in lower case, which puts "Zeta" after "data"; by
    // its raw capital it would sort before "blank". The two spaces inside "ALPHA  beta" survive in
    // both key and label.
    QTest::newRow("others after the known, once each, by key, each word capitalised")
        << json({{{"id", "1"}, {"category", "data"}},
                 {{"id", "2"}, {"category", "ALPHA  beta"}},
                 {{"id", "3"}, {"category", "data"}},
                 {{"id", "4"}, {"category", "blank"}},
                 {{"id", "5"}, {"category", "code"}},
                 {{"id", "6"}, {"category", "Zeta"}}})
        << QStringList{QStringLiteral("all=All"), QStringLiteral("code=Code"), QStringLiteral("alpha  beta=Alpha  Beta"),
                       QStringLiteral("blank=Blank"), QStringLiteral("data=Data"), QStringLiteral("zeta=Zeta")};
  }
  void categoriesKnownFirstThenTheOthersByKey() {
    QFETCH(QString, templates);
    QFETCH(QStringList, expected);
    // The fetched column is a local variable named templates that hides the helper of the same
    // name, so the helper has to be called by its qualified name.
    QCOMPARE(pills(templateCategories(olto_app::templates(templates))), expected);
  }

  void cardTexts_data() {
    QTest::addColumn<QString>("members");
    QTest::addColumn<int>("catalogueTotal");
    QTest::addColumn<QString>("mcpText");
    QTest::addColumn<QString>("cliText");
    QTest::addColumn<QString>("starterText");

    // An empty object leaves just the defaults of boxTemplate, which list no tools and no files.
    // The CLI line then has words of its own, while the starter line is empty.
    QTest::newRow("nothing listed") << json(nlohmann::json::object()) << 21 << QStringLiteral("0 / 21 MCP")
                                    << QStringLiteral("Zero CLI runtimes") << QString();
    QTest::newRow("one CLI name, one starter file")
        << json({{"mcp_tools", names(3, "m")}, {"cli_tools", {"git"}}, {"starter_files", {"AGENTS.md"}}}) << 21
        << QStringLiteral("3 / 21 MCP") << QStringLiteral("CLI: git") << QStringLiteral("AGENTS.md");
    // The longest lists that are still written out in full: four CLI names, but three starter
    // files.
    QTest::newRow("four CLI names whole, three starter files whole")
        << json({{"cli_tools", names(4, "c")}, {"starter_files", names(3, "f")}}) << 21
        << QStringLiteral("0 / 21 MCP") << QStringLiteral("CLI: c1, c2, c3, c4") << QStringLiteral("f1 · f2 · f3");
    // One past each limit. Five CLI names are cut to three, leaving 5 - 3 = 2, so a cut CLI list
    // starts at "+2"; four starter files are cut to three, leaving 4 - 3 = 1.
    QTest::newRow("five CLI names: three and the rest counted; four starter files likewise")
        << json({{"cli_tools", names(5, "c")}, {"starter_files", names(4, "f")}}) << 21
        << QStringLiteral("0 / 21 MCP") << QStringLiteral("CLI: c1, c2, c3 +2") << QStringLiteral("f1 · f2 · f3 +1");
    // The total is the larger of the two numbers, here max(2, 5) = 5, so a card cannot read "5 / 2
    // MCP".
    QTest::newRow("a catalogue smaller than the template's list counts the list")
        << json({{"mcp_tools", names(5, "m")}}) << 2 << QStringLiteral("5 / 5 MCP") << QStringLiteral("Zero CLI runtimes")
        << QString();
    QTest::newRow("a catalogue of the list's size") << json({{"mcp_tools", names(4, "m")}}) << 4
                                                    << QStringLiteral("4 / 4 MCP") << QStringLiteral("Zero CLI runtimes")
                                                    << QString();
  }
  void cardTexts() {
    QFETCH(QString, members);
    QFETCH(int, catalogueTotal);
    QFETCH(QString, mcpText);
    QFETCH(QString, cliText);
    QFETCH(QString, starterText);
    const TemplateCardPresentation card =
        templateCardPresentation(boxTemplate(nlohmann::json::parse(members.toStdString())), catalogueTotal);
    QCOMPARE(card.mcpText, mcpText);
    QCOMPARE(card.cliText, cliText);
    // The flags have no columns of their own: each must agree with its text, so a card that says
    // there are no runtimes also has hasCli false.
    QCOMPARE(card.hasCli, cliText != QStringLiteral("Zero CLI runtimes"));
    QCOMPARE(card.starterText, starterText);
    QCOMPARE(card.hasStarterFiles, !starterText.isEmpty());
  }

  void cardNamesTheTemplate_data() {
    QTest::addColumn<QString>("members");
    QTest::addColumn<QStringList>("expected");  // label, symbol, custom, grant, tip

    // "Read-Only" comes out as "readonly", so a known profile is recognised despite its capitals
    // and hyphen. The tip lists the starter files in full, joined by commas.
    QTest::newRow("built in, a known profile as its word")
        << json({{"id", "code-rust"}, {"category", "Code"}, {"grant_profile", "Read-Only"},
                 {"starter_files", {"AGENTS.md", "work/.gitkeep"}}})
        << QStringList{"Code", "gearshape.2.fill", "false", "readonly",
                       "Starter files seeded: AGENTS.md, work/.gitkeep"};
    // "root" is no known profile and passes through unchanged. Being custom overrides the "review"
    // category in both label and symbol, and with no starter files the tip ends right after its
    // colon and space.
    QTest::newRow("custom, an unknown profile as written")
        << json({{"id", "mine"}, {"category", "review"}, {"builtin", false}, {"grant_profile", "root"}})
        << QStringList{"Custom", "star.square.on.square", "true", "root", "Starter files seeded: "};
  }
  void cardNamesTheTemplate() {
    QFETCH(QString, members);
    QFETCH(QStringList, expected);
    const TemplateCardPresentation card =
        templateCardPresentation(boxTemplate(nlohmann::json::parse(members.toStdString())), 21);
    // The extra parentheses keep the commas inside the braces from being read as separate
    // arguments of the QCOMPARE macro.
    QCOMPARE((QStringList{card.categoryLabel, card.symbol, card.custom ? "true" : "false", card.grant, card.starterTip}),
             expected);
  }

  // The chosen category filters the rows; templates arriving or going
  // change the rows in place, and a category no template has any more
  // stays chosen with nothing shown.
  void theChosenCategoryFiltersTheRowsInPlace() {
    TemplateGallery gallery;
    // Made before the first setTemplates so that the change from no templates to Code and Ops is
    // the first one counted.
    QSignalSpy categoriesChanged(&gallery, &TemplateGallery::categoriesChanged);
    gallery.setTemplates(templates(json({{{"id", "a"}, {"category", "code"}},
                                         {{"id", "b"}, {"category", "ops"}},
                                         {{"id", "c"}, {"category", "code"}, {"cli_tools", {"git"}}}})),
                         21);
    QCOMPARE(shownIds(gallery), (QStringList{"a", "b", "c"}));
    QCOMPARE(categoriesChanged.count(), 1);

    gallery.setSelectedCategory(QStringLiteral("code"));
    QCOMPARE(shownIds(gallery), (QStringList{"a", "c"}));
    // Index 1 is a row of the filtered list: with "b" hidden it is "c", not the second template.
    // The role number is looked up by its name, as a QML delegate would refer to it.
    const TemplateCardPresentation card =
        gallery.data(gallery.index(1), gallery.roleNames().key("presentation")).value<TemplateCardPresentation>();
    QCOMPARE(card.templateId, QStringLiteral("c"));
    QCOMPARE(card.cliText, QStringLiteral("CLI: git"));

    // The same categories again signal nothing; a changed template changes its row only.
    QSignalSpy removed(&gallery, &QAbstractItemModel::rowsRemoved);
    // Both spies start after the filter was applied, so they count the next setTemplates alone.
    // Only "c" differs there, by gaining "gh", and it must arrive as one dataChanged with no row
    // taken out.
    QSignalSpy changed(&gallery, &QAbstractItemModel::dataChanged);
    gallery.setTemplates(templates(json({{{"id", "a"}, {"category", "code"}},
                                         {{"id", "b"}, {"category", "ops"}},
                                         {{"id", "c"}, {"category", "code"}, {"cli_tools", {"git", "gh"}}}})),
                         21);
    QCOMPARE(categoriesChanged.count(), 1);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(changed.count(), 1);

    // The pills go from All, Code, Ops to All, Ops, which is the second categoriesChanged. "code"
    // remains selected although its pill is gone, so the list is empty until another category is
    // chosen.
    gallery.setTemplates(templates(json({{{"id", "b"}, {"category", "ops"}}})), 21);
    QCOMPARE(gallery.selectedCategory(), QStringLiteral("code"));
    QCOMPARE(gallery.rowCount(), 0);
    QCOMPARE(categoriesChanged.count(), 2);
    gallery.setSelectedCategory(kAllTemplates);
    QCOMPARE(shownIds(gallery), (QStringList{"b"}));
  }

  // The stand-ins give templates as maps; one that does not read shows none.
  void jsonTemplatesReadAsTheProgramsOrShowNothing() {
    TemplateGallery gallery;
    QVERIFY(gallery.showJson(json({{{"id", "t"}, {"name", "T"}, {"category", "data"}, {"mcp_tools", {"a"}}}}), 30));
    // One template in an unlisted category gives two pills, "all" at index 0 and "Data" at index
    // 1.
    QCOMPARE(gallery.categories().size(), 2);
    QCOMPARE(gallery.categories().at(1).value<TemplateCategory>().label, QStringLiteral("Data"));
    const TemplateCardPresentation card =
        gallery.data(gallery.index(0), gallery.roleNames().key("presentation")).value<TemplateCardPresentation>();
    QCOMPARE(card.mcpText, QStringLiteral("1 / 30 MCP"));
    // This template has no name and no category, so it does not read. The call returns false and
    // also clears what the earlier call showed, leaving no rows and the "all" pill alone.
    QVERIFY(!gallery.showJson(json({{{"id", "t"}}}), 30));
    QCOMPARE(gallery.rowCount(), 0);
    QCOMPARE(gallery.categories().size(), 1);
  }
};

}  // namespace olto_app

// The gallery is a plain item model, so a core application without a window system is enough.
QTEST_GUILESS_MAIN(olto_app::TemplateGalleryTest)
#include "template_gallery_test.moc"
