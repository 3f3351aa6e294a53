// What a box's card shows, from a box and its template as the program prints
// them (read by the app's own readers), and the box list's cards as the
// templates and the active box change; tables of cases.

#include "model/boxes/box_card_figures.hpp"

#include <QMetaProperty>
#include <QtTest>

#include "model/boxes/box_list.hpp"

namespace olto_app {

namespace {

// A listed box, the given members merged over the program's required ones.
records::BoxEntry box(const nlohmann::json& members) {
  // The given members replace whole top-level values, so a box given only an id of "b2" keeps the
  // name "b1". The result is dereferenced unchecked, so the members must leave a box that the
  // reader accepts.
  nlohmann::json value = {{"id", "b1"},
                          {"name", "b1"},
                          {"workspace_path", "/home/u/boxes/b1"},
                          {"mount_path", "/home/u/Boxes/b1"}};
  value.update(members);
  return *records::readBoxEntry(value);
}

// The id "tpl" stays unless it is replaced; boxes in the tests name it as their template_id. As
// with box(), the merged value must be readable.
records::BoxTemplate boxTemplate(const nlohmann::json& members) {
  nlohmann::json value = {{"id", "tpl"}, {"name", "Template"}, {"category", "code"}};
  value.update(members);
  return *records::readBoxTemplate(value);
}

// The table's columns hold text, so cases carry their JSON dumped and the test parses it again.
QString json(const nlohmann::json& value) { return QString::fromStdString(value.dump()); }

// The members a case checks, by property name, against what they must read.
QStringList mismatches(const BoxCardFigures& shown, const QVariantMap& expected) {
  // Checks just the members that a case names; the others may have any value. It collects all the
  // differences, so one run shows everything that is wrong in a case.
  QStringList wrong;
  const QMetaObject& meta = BoxCardFigures::staticMetaObject;
  for (auto member = expected.begin(); member != expected.end(); ++member) {
    const int index = meta.indexOfProperty(member.key().toLatin1().constData());
    // A misspelt property name gives this text as its value, so it is reported as a mismatch and
    // not passed over.
    const QVariant value = index < 0 ? QVariant(QStringLiteral("(no such property)")) : meta.property(index).readOnGadget(&shown);
    if (value != member.value()) {
      wrong << member.key() + QStringLiteral(": ") + value.toString() + QStringLiteral(" instead of ") +
                   member.value().toString();
    }
  }
  return wrong;
}

// One name more than the five that a card shows whole, so the text is cut to four names and "+2".
const nlohmann::json kSixNames = {"git", "cargo", "rustc", "rustfmt", "clippy", "rg"};

}  // namespace

class BoxCardFiguresTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row must give its values in the order of these four columns.
  void figuresFollowTheBoxThenItsTemplate_data() {
    QTest::addColumn<QString>("boxMembers");
    // null: the box's template is not listed.
    QTest::addColumn<QString>("templateMembers");
    QTest::addColumn<int>("catalogueTotal");
    QTest::addColumn<QVariantMap>("expected");

    // The total is the box's own 30, not the catalogue's 21, and 30 - 2 leaves 28 unused.
    QTest::newRow("the box's own values win over its template's")
        << json({{"template_id", "tpl"}, {"template_name", "Mine"}, {"mcp_tools", {"a", "b"}},
                 {"total_mcp_tools", 30}, {"cli_tools", {"git"}}, {"grant_profile", "memory"}})
        << json({{"mcp_tools", {"x"}}, {"cli_tools", kSixNames}, {"grant_profile", "owner"}}) << 21
        << QVariantMap{{"templateLabel", "Mine"},
                       {"hasMcpList", true},
                       {"mcpText", "2 / 30 MCP tools"},
                       {"mcpHelp", "28 unused MCP tools excluded from this box"},
                       {"hasCliList", true},
                       {"cliNone", false},
                       {"cliText", "git"},
                       {"cliShims", "Isolated CLI shims: git"},
                       {"grant", "memory"}};
    // With no total in the box the catalogue's 21 counts, and 21 - 2 leaves 19. The help text
    // lists all six CLI names where the card shows four. The known profile "Read-Only" is brought
    // to the form "readonly".
    QTest::newRow("absent values fall back to the template, the total to the catalogue")
        << json(nlohmann::json::object())
        << json({{"name", "Rust Core"}, {"mcp_tools", {"x", "y"}}, {"cli_tools", kSixNames},
                 {"grant_profile", "Read-Only"}})
        << 21
        << QVariantMap{{"templateLabel", "Rust Core"},
                       {"mcpText", "2 / 21 MCP tools"},
                       {"mcpHelp", "19 unused MCP tools excluded from this box"},
                       {"cliText", "git, cargo, rustc, rustfmt +2"},
                       {"cliShims", "Isolated CLI shims: git, cargo, rustc, rustfmt, clippy, rg"},
                       {"grant", "readonly"}};
    QTest::newRow("neither box nor template: nothing shown")
        << json(nlohmann::json::object()) << QStringLiteral("null") << 21
        << QVariantMap{{"templateLabel", ""},
                       {"templateSymbol", "square.grid.2x2"},
                       {"hasMcpList", false},
                       {"hasCliList", false},
                       {"grant", ""}};
    // With no template to take a name from, the id is made readable: "research-readonly" becomes
    // "Research Readonly".
    QTest::newRow("an unlisted template is named by its id")
        << json({{"template_id", "research-readonly"}}) << QStringLiteral("null") << 21
        << QVariantMap{{"templateLabel", "Research Readonly"}, {"hasMcpList", false}};
    // Three tools against a catalogue of 2: the total is raised to 3, so the count of unused tools
    // cannot go below zero.
    QTest::newRow("more tools than the catalogue: all enabled")
        << json({{"mcp_tools", {"a", "b", "c"}}}) << QStringLiteral("null") << 2
        << QVariantMap{{"mcpText", "3 / 3 MCP tools"}, {"mcpHelp", "All 3 MCP tools enabled"}};
    // Five names fit whole, while six are cut to four. The box's own list also wins over the
    // template's empty one.
    QTest::newRow("five CLI names shown whole, an empty list is zero bloat")
        << json({{"cli_tools", {"a", "b", "c", "d", "e"}}}) << json({{"cli_tools", nlohmann::json::array()}}) << 21
        << QVariantMap{{"cliText", "a, b, c, d, e"}, {"cliNone", false}};
    // An empty list is a value, unlike an absent one: the box has chosen no tools, so the
    // template's "git" and "x" must not appear.
    QTest::newRow("an empty box list is not replaced by the template's")
        << json({{"cli_tools", nlohmann::json::array()}, {"mcp_tools", nlohmann::json::array()}})
        << json({{"cli_tools", {"git"}}, {"mcp_tools", {"x"}}}) << 21
        << QVariantMap{{"hasCliList", true},
                       {"cliNone", true},
                       {"cliText", "0 CLI tools · Zero Bloat"},
                       {"hasMcpList", true},
                       {"mcpText", "0 / 21 MCP tools"}};
    // An unknown word in the box still wins over the template's known "owner"; it is not treated
    // as absent.
    QTest::newRow("a word this app does not know shows as written")
        << json({{"grant_profile", "sudo"}}) << json({{"grant_profile", "owner"}}) << 21
        << QVariantMap{{"grant", "sudo"}};
    // For the profile an empty string does count as absent. "Root" is not a known word, so it
    // keeps its capital, unlike "Read-Only" above.
    QTest::newRow("an empty box profile gives the template's, known or not")
        << json({{"grant_profile", ""}}) << json({{"grant_profile", "Root"}}) << 21
        << QVariantMap{{"grant", "Root"}};
  }
  void figuresFollowTheBoxThenItsTemplate() {
    QFETCH(QString, boxMembers);
    QFETCH(QString, templateMembers);
    QFETCH(int, catalogueTotal);
    QFETCH(QVariantMap, expected);
    const nlohmann::json templateValue = nlohmann::json::parse(templateMembers.toStdString());
    // The optional owns the template for the rest of the test, so the pointer passed below stays
    // valid; a JSON null becomes a null pointer.
    const std::optional<records::BoxTemplate> listed =
        templateValue.is_null() ? std::nullopt : std::optional(boxTemplate(templateValue));
    const BoxCardFigures shown = boxCardFigures(box(nlohmann::json::parse(boxMembers.toStdString())),
                                                listed ? &*listed : nullptr, catalogueTotal, false);
    const QStringList wrong = mismatches(shown, expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
  }

  // The list works the cards out again when the templates arrive and when
  // the active box changes; a card reads its box's members as typed roles.
  void theListsCardsFollowTheTemplatesAndTheActiveBox() {
    BoxList list;
    // With no active id the workspace path decides: the second box has this path, so it is the
    // active one.
    list.setActiveBox("", "/home/u/workspace");
    // The revision is 2^53 + 1, which a double cannot hold exactly. It shows that the role must
    // carry the number as text.
    list.setBoxes({box({{"id", "b1"}, {"template_id", "tpl"}, {"revision", 9007199254740993ULL}}),
                   box({{"id", "b2"}, {"workspace_path", "/home/u/workspace"}})});
    // Reads the card afresh at each call, so the same expression sees the list before and after a
    // change.
    const auto figures = [&](int row) {
      return list.data(list.index(row), list.roleNames().key("figures")).value<BoxCardFigures>();
    };
    // The box names its template, but no templates have been set yet.
    QCOMPARE(figures(0).hasMcpList, false);
    QCOMPARE(figures(1).active, true);

    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    list.setTemplates({boxTemplate({{"mcp_tools", {"x"}}})}, 21);
    QCOMPARE(figures(0).mcpText, QStringLiteral("1 / 21 MCP tools"));
    // Only the card whose template arrived changes.
    QCOMPARE(changed.count(), 1);

    // The id now decides, although the path matches neither box, and the mark moves from the
    // second card to the first.
    list.setActiveBox("b1", "/elsewhere");
    QCOMPARE(figures(0).active, true);
    QCOMPARE(figures(1).active, false);

    const auto role = [&](int row, const char* name) { return list.data(list.index(row), list.roleNames().key(name)); };
    QCOMPARE(role(0, "boxId").toString(), QStringLiteral("b1"));
    QCOMPARE(role(0, "revision").toString(), QStringLiteral("9007199254740993"));
    // A member missing from the box reads as an empty string, not as zero.
    QCOMPARE(role(1, "revision").toString(), QString());
    QCOMPARE(role(1, "description").toString(), QString());
    // The role has a bool type even though this box was given no such member.
    QCOMPARE(role(1, "workspaceExists").typeId(), QMetaType::Bool);
  }

  // The stand-ins list boxes from maps; one that does not read lists none.
  void jsonListsReadAsTheProgramsOrShowNothing() {
    BoxList list;
    // One box and one template, joined by the id "tpl"; the fourth argument names the active box.
    QVERIFY(list.showJson(json({{{"id", "a"}, {"name", "A"}, {"workspace_path", "/w"}, {"mount_path", "/m"},
                                 {"template_id", "tpl"}}}),
                          json({{{"id", "tpl"}, {"name", "T"}, {"cli_tools", {"git"}}}}), 21, QStringLiteral("a"),
                          QString()));
    const BoxCardFigures shown = list.data(list.index(0), list.roleNames().key("figures")).value<BoxCardFigures>();
    QCOMPARE(shown.active, true);
    QCOMPARE(shown.cliText, QStringLiteral("git"));
    // This box lacks its required members. The call gives false and also removes the row left by
    // the earlier successful call, so no stale card stays.
    QVERIFY(!list.showJson(json({{{"id", "a"}}}), QStringLiteral("[]"), 21, {}, {}));
    QCOMPARE(list.rowCount(), 0);
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::BoxCardFiguresTest)
#include "box_card_figures_test.moc"
