// What the box inspector's doctor and tool profile start from, over the
// records the program prints: the report's counts, else the box's, else the
// store's; the box's tools and profile, else its template's, else the
// catalogue. A member absent and a member null both fall back; one set, even
// to zero or an empty list, does not.

#include "model/boxes/box_inspection.hpp"

#include <QtTest>

#include "records/json_fields.hpp"

namespace olto_app {

namespace {

// parse() throws on malformed text, so a typo in a row ends that test with an exception instead of
// passing for an empty object.
nlohmann::json parsed(const QString& json) { return nlohmann::json::parse(json.toStdString()); }

// A listed box from the program's members.
records::BoxEntry listedBox(const nlohmann::json& members) {
  // Starts from a minimal entry and lays the row's members over it. update() replaces a key
  // already there and keeps a null as a null member, where merge_patch() would drop the key. The
  // rows that tell null from absent rest on that.
  nlohmann::json value = {{"id", "b1"}, {"name", "b1"}, {"workspace_path", "/w"}, {"mount_path", "/m"}};
  value.update(members);
  return *records::readBoxEntry(value);
}

records::BoxTemplate listedTemplate(const nlohmann::json& members) {
  nlohmann::json value = {{"id", "tpl"}, {"name", "Template"}};
  value.update(members);
  return *records::readBoxTemplate(value);
}

// Its names differ from those in the template fixture below, and its order counts: the row without
// a template expects the same two names in this sequence.
const std::vector<records::McpToolInfo> kCatalogue = {{"workspace_status", "read", ""}, {"memory_recall", "memory", ""}};

}  // namespace

class BoxInspectionTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test pairs this with the function of the same name without _data and runs that once per
  // row. Columns are fetched by name and type, so a change here needs the same change in the
  // QFETCH lines.
  void doctorFiguresFallBackFromReportToBoxToStore_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("enabled");
    QTest::addColumn<int>("excluded");
    QTest::addColumn<QString>("binDir");

    // Total 30 and two listed tools, so where the box decides, enabled is 2 and excluded is 30 - 2
    // = 28.
    const QString rich = QStringLiteral(R"({"total_mcp_tools": 30, "mcp_tools": ["a", "b"], "bin_dir": "/box/bin"})");
    QTest::newRow("the report wins")
        << QStringLiteral(R"({"mcp_total_count": 21, "mcp_enabled_count": 5, "excluded_bloat_count": 16,
                             "bin_dir": "/report/bin"})")
        << rich << 21 << 5 << 16 << QStringLiteral("/report/bin");
    QTest::newRow("absent from the report: the box's") << QStringLiteral("{}") << rich << 30 << 2
                                                       << 28 << QStringLiteral("/box/bin");
    QTest::newRow("null in the report: the box's")
        << QStringLiteral(R"({"mcp_total_count": null, "mcp_enabled_count": null, "excluded_bloat_count": null,
                             "bin_dir": null})")
        << rich << 30 << 2 << 28 << QStringLiteral("/box/bin");
    // Nothing gives a total, so the 21 passed by the test body stands. With no enabled count and
    // no tool list, enabled follows the total, which leaves 21 - 21 = 0 excluded.
    QTest::newRow("null in both: the store's total, all of it enabled")
        << QStringLiteral(R"({"mcp_total_count": null})")
        << QStringLiteral(R"({"total_mcp_tools": null, "mcp_tools": null, "bin_dir": null})") << 21
        << 21 << 0 << QString();
    // The report's 0 enabled and the box's 0 total are taken as they are. If zero counted as
    // missing, the total would come out as 21.
    QTest::newRow("zeros and an empty list are set")
        << QStringLiteral(R"({"mcp_enabled_count": 0})") << QStringLiteral(R"({"total_mcp_tools": 0, "mcp_tools": []})")
        << 0 << 0 << 0 << QString();
    // An empty list means zero tools enabled, not an unknown number: 21 - 0 = 21 excluded.
    QTest::newRow("the box's empty list against the store's total")
        << QStringLiteral("{}") << QStringLiteral(R"({"mcp_tools": []})") << 21 << 0 << 21
        << QString();
    // The difference is 3 - 5 = -2, and excluded stops at 0. Enabled still shows the reported 5;
    // it is not cut down to the total.
    QTest::newRow("more enabled than the total excludes none")
        << QStringLiteral(R"({"mcp_total_count": 3, "mcp_enabled_count": 5})") << QStringLiteral("{}") << 3
        << 5 << 0 << QString();
    QTest::newRow("no report: the box's") << QStringLiteral("none") << rich << 30 << 2 << 28
                                          << QStringLiteral("/box/bin");
  }
  void doctorFiguresFallBackFromReportToBoxToStore() {
    QFETCH(QString, report);
    QFETCH(QString, box);
    QFETCH(int, total);
    QFETCH(int, enabled);
    QFETCH(int, excluded);
    QFETCH(QString, binDir);
    // "none" is a marker, not JSON, so it is compared before anything is parsed. It becomes a null
    // report pointer below, a different case from the "{}" report, which exists but has no counts.
    const std::optional<records::BoxDoctorReport> read =
        report == QStringLiteral("none") ? std::nullopt : std::optional(*records::readBoxDoctorReport(parsed(report)));
    // The last argument is the store's total, the 21 that the rows without any other total expect.
    const BoxDoctorFigures figures = boxDoctorFigures(read ? &*read : nullptr, listedBox(parsed(box)), 21);
    QCOMPARE(figures.total, total);
    QCOMPARE(figures.enabled, enabled);
    QCOMPARE(figures.excluded, excluded);
    QCOMPARE(figures.binDir, binDir);
  }

  void draftsFallBackFromBoxToTemplateToCatalogue_data() {
    QTest::addColumn<QString>("box");
    // null: the box's template is not listed.
    QTest::addColumn<QString>("boxTemplate");
    QTest::addColumn<QString>("grant");
    QTest::addColumn<QStringList>("mcp");
    QTest::addColumn<QStringList>("cli");

    // Each value differs from the box's in the first row and from the catalogue's, so a draft
    // taken from the wrong source fails the comparison.
    const QString listed = QStringLiteral(
        R"({"grant_profile": "readonly", "mcp_tools": ["workspace_read"], "cli_tools": ["git"]})");
    // The box's "Memory" comes out as "memory": the draft holds the normalised word, not the box's
    // spelling.
    QTest::newRow("the box's own")
        << QStringLiteral(R"({"grant_profile": "Memory", "mcp_tools": ["a"], "cli_tools": ["uv"]})")
        << listed << QStringLiteral("memory") << QStringList{"a"} << QStringList{"uv"};
    QTest::newRow("absent from the box: the template's")
        << QStringLiteral("{}") << listed << QStringLiteral("readonly") << QStringList{"workspace_read"}
        << QStringList{"git"};
    QTest::newRow("null in the box: the template's")
        << QStringLiteral(R"({"grant_profile": null, "mcp_tools": null, "cli_tools": null})")
        << listed << QStringLiteral("readonly") << QStringList{"workspace_read"} << QStringList{"git"};
    // Each member falls back by itself: the two empty lists stay empty while the absent profile
    // still comes from the template.
    QTest::newRow("an empty box list is set")
        << QStringLiteral(R"({"mcp_tools": [], "cli_tools": []})") << listed << QStringLiteral("readonly")
        << QStringList{} << QStringList{};
    // An unknown word does not fall through to the template's "readonly"; the grant is left empty.
    // The tool lists, which the box does not name, still come from the template.
    QTest::newRow("a profile the box names but this app does not know: none")
        << QStringLiteral(R"({"grant_profile": "superuser"})") << listed << QString()
        << QStringList{"workspace_read"} << QStringList{"git"};
    QTest::newRow("an empty box profile: the template's")
        << QStringLiteral(R"({"grant_profile": ""})") << listed << QStringLiteral("readonly")
        << QStringList{"workspace_read"} << QStringList{"git"};
    // Unlike an unknown word in the box, one in the template gives "agent", since no further
    // source is left to ask.
    QTest::newRow("a template without a known profile: agent")
        << QStringLiteral("{}") << QStringLiteral(R"({"grant_profile": "root", "mcp_tools": [], "cli_tools": []})")
        << QStringLiteral("agent")
        << QStringList{} << QStringList{};
    QTest::newRow("no template: agent, the whole catalogue, no CLI")
        << QStringLiteral("{}") << QStringLiteral("null") << QStringLiteral("agent")
        << QStringList{"workspace_status", "memory_recall"} << QStringList{};
  }
  void draftsFallBackFromBoxToTemplateToCatalogue() {
    QFETCH(QString, box);
    QFETCH(QString, boxTemplate);
    QFETCH(QString, grant);
    QFETCH(QStringList, mcp);
    QFETCH(QStringList, cli);
    // Here "null" stands for a missing template and is turned into a null pointer below. A
    // template that exists with empty lists is another case, and gives empty drafts instead of the
    // catalogue.
    const std::optional<records::BoxTemplate> listed =
        boxTemplate == QStringLiteral("null") ? std::nullopt : std::optional(listedTemplate(parsed(boxTemplate)));
    const BoxToolDrafts drafts = boxToolDrafts(listedBox(parsed(box)), listed ? &*listed : nullptr, kCatalogue);
    QCOMPARE(drafts.grant, grant);
    QCOMPARE(drafts.mcp, mcp);
    QCOMPARE(drafts.cli, cli);
  }

  // A profile is resolved once, in the records, and the drafts take that word.
  void draftsOfListedBoxesAndTemplates_data() {
    QTest::addColumn<QString>("boxProfile");  // "-": the box names none
    QTest::addColumn<QString>("templateProfile");
    QTest::addColumn<QString>("grant");

    // Case and hyphen are both dropped on the way: "Read-Only" gives "readonly", and the
    // template's word is not consulted.
    QTest::newRow("a known word, as written") << QStringLiteral("Read-Only") << QStringLiteral("owner")
                                              << QStringLiteral("readonly");
    QTest::newRow("an unknown word: none") << QStringLiteral("superuser") << QStringLiteral("owner") << QString();
    // Two spaces are not the empty string. The empty profile in the rows above falls back to the
    // template, while this one counts as a word that is not known.
    QTest::newRow("blank: none, as an unknown word") << QStringLiteral("  ") << QStringLiteral("memory") << QString();
    QTest::newRow("none: the template's") << QStringLiteral("-") << QStringLiteral("Memory")
                                          << QStringLiteral("memory");
    QTest::newRow("none, the template's unknown: agent")
        << QStringLiteral("-") << QStringLiteral("root") << QStringLiteral("agent");
  }
  void draftsOfListedBoxesAndTemplates() {
    QFETCH(QString, boxProfile);
    QFETCH(QString, templateProfile);
    QFETCH(QString, grant);
    nlohmann::json members = {{"template_id", "tpl"}};
    // For "-" the key is left out altogether, so the box reads as naming no profile. Writing the
    // dash into the member would test an unknown word instead.
    if (boxProfile != QStringLiteral("-")) {
      members["grant_profile"] = boxProfile.toStdString();
    }
    const records::BoxTemplate boxTemplate = listedTemplate({{"grant_profile", templateProfile.toStdString()}});
    // The catalogue can be empty because just the grant is compared here.
    const BoxToolDrafts drafts = boxToolDrafts(listedBox(members), &boxTemplate, {});
    QCOMPARE(drafts.grant, grant);
  }
};

}  // namespace olto_app

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(olto_app::BoxInspectionTest)
#include "box_inspection_test.moc"
