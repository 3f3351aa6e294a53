// The new-box draft on its own: which template it starts from and when, what
// blocks Create, the command line a create runs and the footer's summary.
// The wizard on it against the real olto-drive is in
// new_box_wizard_program_test.

#include <QSignalSpy>
#include <QtTest>

#include "model/boxes/new_box_draft.hpp"

namespace olto_app {

namespace {

using Blocker = NewBoxDraft::Blocker;

// A template as the hub store lists it.
QVariantMap boxTemplate(const QString& id, const QString& profile, const QStringList& mcp,
                        const QStringList& cli = {}) {
  // The raw grant_profile is there for any name, parsedGrantProfile only for a known one. Passing
  // "superuser" therefore makes a template whose profile can be shown but not used as a grant.
  QVariantMap map{{QStringLiteral("id"), id},
                  {QStringLiteral("tagline"), id + QStringLiteral(" tagline")},
                  {QStringLiteral("grant_profile"), profile},
                  {QStringLiteral("mcp_tools"), mcp},
                  {QStringLiteral("cli_tools"), cli}};
  // The store names a profile only when it is one of the five.
  if (profile != QStringLiteral("superuser")) {
    map.insert(QStringLiteral("parsedGrantProfile"), profile);
  }
  return map;
}

// The templates differ only in id and tagline, so a case using them tests which one is chosen and
// not what it holds.
QVariantList templates(const QStringList& ids) {
  QVariantList list;
  for (const QString& id : ids) {
    list.append(boxTemplate(id, QStringLiteral("agent"), {QStringLiteral("workspace_read")}));
  }
  return list;
}

// The order of the names matters: the draft lists chosen tools in catalogue order when it builds
// the command line.
QVariantList catalogue(const QStringList& names) {
  QVariantList tools;
  for (const QString& name : names) {
    tools.append(QVariantMap{{QStringLiteral("name"), name}});
  }
  return tools;
}

QVariantMap agent(const QString& id, bool detected) {
  return {{QStringLiteral("id"), id}, {QStringLiteral("name"), id}, {QStringLiteral("detected"), detected}};
}

// A draft as the wizard holds it once shown: the store's lists bound in.
void show(NewBoxDraft& draft, const QVariantList& list) {
  // No QML engine runs here, so componentComplete() is called by hand once the lists are in. An
  // initial template id has to be set before show() for the first choice to take it into account.
  draft.setTemplates(list);
  draft.setAllMcpTools(catalogue({QStringLiteral("workspace_read"), QStringLiteral("workspace_list"),
                                  QStringLiteral("memory_save")}));
  // The total is a number of its own, not taken from the catalogue's length. A case that needs
  // another total sets it after show(), which would otherwise put it back to 3.
  draft.setTotalMcpToolCount(3);
  draft.componentComplete();
}

}  // namespace

// No program runs in these cases. Each one sets the draft's fields directly and reads the outcome
// from its getters, from commandLine() or from its signals, and finishCreate() plays the part of
// the program's answer.
class NewBoxDraftTest : public QObject {
  Q_OBJECT

 private slots:
  void startsFromTheInitialTemplateElseMemoryHubElseBlankElseTheFirst_data() {
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("chosen");
    // The list puts blank first, so choosing memory-hub shows that the preference goes by id and
    // not by position.
    QTest::newRow("memory-hub before blank") << QStringList{"blank", "memory-hub", "other"} << "" << "memory-hub";
    QTest::newRow("blank without memory-hub") << QStringList{"other", "blank"} << "" << "blank";
    QTest::newRow("else the first") << QStringList{"other", "second"} << "" << "other";
    QTest::newRow("initial id wins") << QStringList{"memory-hub", "second"} << "second" << "second";
    // An initial id that is not in the list is passed over without an error, and the usual order
    // of preference decides: "gone" is not found, there is no memory-hub, so blank is taken.
    QTest::newRow("unknown initial falls back") << QStringList{"blank", "second"} << "gone" << "blank";
    QTest::newRow("no templates") << QStringList{} << "" << "";
  }
  void startsFromTheInitialTemplateElseMemoryHubElseBlankElseTheFirst() {
    QFETCH(QStringList, ids);
    QFETCH(QString, initial);
    QFETCH(QString, chosen);
    NewBoxDraft draft;
    draft.setInitialTemplateId(initial);
    show(draft, templates(ids));
    QCOMPARE(draft.selectedTemplateId(), chosen);
    QCOMPARE(draft.hasSelectedTemplate(), !chosen.isEmpty());
    QCOMPARE(draft.selectedTagline(), chosen.isEmpty() ? QString() : chosen + QStringLiteral(" tagline"));
  }

  // A list arriving after the wizard opened seeds it once; a reload keeps
  // the choice and the copies; what the user customised before the list
  // came stays; the hub reopening on another template starts it afresh.
  void aLateListSeedsOnceAndNeverOverTheUsersEdits() {
    // The first draft opens with an empty list, so nothing is selected until setTemplates() brings
    // the template named as the initial one. That seeding also copies the template's CLI tools and
    // grant into the draft.
    NewBoxDraft draft;
    draft.setInitialTemplateId(QStringLiteral("second"));
    show(draft, {});
    QCOMPARE(draft.selectedTemplateId(), QString());
    draft.setTemplates({boxTemplate(QStringLiteral("memory-hub"), QStringLiteral("agent"), {}),
                        boxTemplate(QStringLiteral("second"), QStringLiteral("memory"), {}, {QStringLiteral("git")})});
    QCOMPARE(draft.selectedTemplateId(), QStringLiteral("second"));
    QCOMPARE(draft.cliTools(), QStringList{QStringLiteral("git")});
    QCOMPARE(draft.grant(), QStringLiteral("memory"));

    draft.chooseTemplate(QStringLiteral("memory-hub"));
    // The reload gives memory-hub a CLI tool it did not have when it was chosen. The draft's list
    // staying empty shows that its copies were taken at the choice and are not refreshed from the
    // store.
    draft.setTemplates({boxTemplate(QStringLiteral("memory-hub"), QStringLiteral("owner"), {}, {QStringLiteral("cargo")})});
    QCOMPARE(draft.selectedTemplateId(), QStringLiteral("memory-hub"));
    QCOMPARE(draft.cliTools(), QStringList());

    // Here the edits come before there is a template at all. The late list may still pick
    // memory-hub, but its "owner" grant and "git" tool must not replace "readonly" and "rg".
    NewBoxDraft early;
    show(early, {});
    early.chooseGrant(QStringLiteral("readonly"));
    early.editCliTools({QStringLiteral("rg")});
    early.setTemplates({boxTemplate(QStringLiteral("memory-hub"), QStringLiteral("owner"), {}, {QStringLiteral("git")})});
    QCOMPARE(early.selectedTemplateId(), QStringLiteral("memory-hub"));
    QVERIFY(early.customised());
    QCOMPARE(early.grant(), QStringLiteral("readonly"));
    QCOMPARE(early.cliTools(), QStringList{QStringLiteral("rg")});

    early.setTemplates(templates({QStringLiteral("memory-hub"), QStringLiteral("review")}));
    // A new initial id is a fresh start, unlike a reload: the edits kept until now are dropped,
    // and the grant is the review template's "agent" again.
    early.setInitialTemplateId(QStringLiteral("review"));
    QCOMPARE(early.selectedTemplateId(), QStringLiteral("review"));
    QVERIFY(!early.customised());
    QCOMPARE(early.grant(), QStringLiteral("agent"));
  }

  void createIsBlockedByTheFirstReasonThatHolds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("busy");
    QTest::addColumn<QString>("templateId");
    // An MCP selection the user set, or none for the template's.
    QTest::addColumn<QVariant>("mcpEdit");
    QTest::addColumn<QString>("grantPick");
    QTest::addColumn<Blocker>("blocker");
    QTest::addColumn<bool>("canSubmit");
    // An invalid QVariant means the selection is never touched, while a valid one holding an empty
    // list means the user switched each tool off. The test body tells them apart with isValid(),
    // so checking for an empty list instead would merge the two cases.
    const QVariant noEdit;
    const QVariant noTools = QStringList();
    QTest::newRow("named") << "box" << "" << "memory-hub" << noEdit << "" << Blocker::none << true;
    QTest::newRow("no name") << "" << "" << "memory-hub" << noEdit << "" << Blocker::noName << false;
    // A name of spaces, a line break and a tab counts as no name, just like an empty one.
    QTest::newRow("blank name") << " \n\t" << "" << "memory-hub" << noEdit << "" << Blocker::noName << false;
    QTest::newRow("busy") << "box" << "Syncing…" << "memory-hub" << noEdit << "" << Blocker::busy << false;
    // Two reasons hold at once and the missing name is the one reported, so it ranks above busy.
    QTest::newRow("blank name while busy") << "" << "Syncing…" << "memory-hub" << noEdit << "" << Blocker::noName
                                           << false;
    // Return still sends the empty list for the program to refuse.
    QTest::newRow("every tool off") << "box" << "" << "memory-hub" << noTools << "" << Blocker::noMcpTools << true;
    // Busy ranks above the empty tool list. It also changes the outcome: an empty list alone
    // leaves canSubmit() true, but a busy draft cannot be submitted.
    QTest::newRow("every tool off while busy") << "box" << "Syncing…" << "memory-hub" << noTools << ""
                                               << Blocker::busy << false;
    // An untouched template goes out by its id alone, with no grant on the command line, so a
    // profile the app cannot read does not matter yet.
    QTest::newRow("unknown profile, template alone") << "box" << "" << "odd" << noEdit << "" << Blocker::none << true;
    // Once customised, the create has to name a grant itself, and "superuser" gives none to name.
    // The next row lifts the block by picking "readonly".
    QTest::newRow("unknown profile, customised") << "box" << "" << "odd" << QVariant(QStringList{"memory_save"}) << ""
                                                 << Blocker::noGrant << false;
    QTest::newRow("unknown profile, one picked") << "box" << "" << "odd" << QVariant(QStringList{"memory_save"})
                                                 << "readonly" << Blocker::none << true;
  }
  void createIsBlockedByTheFirstReasonThatHolds() {
    QFETCH(QString, name);
    QFETCH(QString, busy);
    QFETCH(QString, templateId);
    QFETCH(QVariant, mcpEdit);
    QFETCH(QString, grantPick);
    QFETCH(Blocker, blocker);
    QFETCH(bool, canSubmit);
    NewBoxDraft draft;
    show(draft, {boxTemplate(QStringLiteral("memory-hub"), QStringLiteral("agent"), {QStringLiteral("workspace_read")}),
                 boxTemplate(QStringLiteral("odd"), QStringLiteral("superuser"), {QStringLiteral("workspace_read")})});
    // The template is chosen before the edits because choosing one drops the edits made so far.
    draft.chooseTemplate(templateId);
    draft.setName(name);
    draft.setBusy(busy);
    if (mcpEdit.isValid()) {
      draft.editMcpTools(mcpEdit.toStringList());
    }
    if (!grantPick.isEmpty()) {
      draft.chooseGrant(grantPick);
    }
    QCOMPARE(draft.blocker(), blocker);
    // canCreate() is true only with no blocker at all, whereas canSubmit() lets the empty tool
    // list through. The two must not be merged, or Return would stop sending that list.
    QCOMPARE(draft.canCreate(), blocker == Blocker::none);
    QCOMPARE(draft.canSubmit(), canSubmit);

    QSignalSpy requested(&draft, &NewBoxDraft::createRequested);
    // submit() checks for itself: with canSubmit() false it emits nothing, so a caller need not
    // test first.
    draft.submit();
    QCOMPARE(requested.count(), canSubmit ? 1 : 0);
  }

  void theCreateCarriesTheToolProfileOnlyOnceCustomised_data() {
    QTest::addColumn<QString>("templateId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("activate");
    QTest::addColumn<QStringList>("agents");
    QTest::addColumn<QVariant>("mcpEdit");
    QTest::addColumn<QString>("grantPick");
    QTest::addColumn<QStringList>("arguments");
    const QVariant noEdit;
    // The name is trimmed to "rust-core" and no tool or grant option is sent, which leaves those
    // to the template. The description is joined to its option with "=", so its leading "--"
    // cannot be read as the end of the options.
    QTest::newRow("the template alone")
        << "memory-hub" << " rust-core " << true << QStringList{} << noEdit << ""
        << QStringList{"boxes", "create", "--template=memory-hub", "--description=-- notes", "--activate", "--",
                       "rust-core"};
    // The catalogue is workspace_read, workspace_list, memory_save. Of the four picked tools the
    // two it knows come first in that order, then alpha_tool and zeta_tool sorted, whatever order
    // they were picked in. The CLI tools were not edited, but git is sent as well: a customised
    // create carries the whole profile.
    QTest::newRow("catalogue order, then the others by code point")
        << "memory-hub" << "box" << true << QStringList{}
        << QVariant(QStringList{"zeta_tool", "memory_save", "alpha_tool", "workspace_read"}) << "memory"
        << QStringList{"boxes", "create", "--template=memory-hub", "--description=-- notes",
                       "--mcp-tools=workspace_read,memory_save,alpha_tool,zeta_tool", "--cli-tools=git",
                       "--grant-profile=memory", "--activate", "--", "box"};
    QTest::newRow("a grant pick sends the template's tools with it")
        << "memory-hub" << "box" << true << QStringList{} << noEdit << "owner"
        << QStringList{"boxes", "create", "--template=memory-hub", "--description=-- notes",
                       "--mcp-tools=workspace_read", "--cli-tools=git", "--grant-profile=owner", "--activate", "--",
                       "box"};
    // Agents are sorted whatever order they were toggled in, so zed then cursor becomes
    // "cursor,zed". With activate off, the option is left out and not sent with a false value.
    QTest::newRow("agents sorted, no switch")
        << "memory-hub" << "box" << false << QStringList{"zed", "cursor"} << noEdit << ""
        << QStringList{"boxes", "create", "--template=memory-hub", "--description=-- notes", "--agents=cursor,zed",
                       "--", "box"};
    // The name comes after "--", so "-x" is taken as a name and not as an option. With no template
    // chosen, --template is left out too.
    QTest::newRow("a name like an option") << "" << "-x" << true << QStringList{} << noEdit << ""
                                           << QStringList{"boxes", "create", "--description=-- notes", "--activate",
                                                          "--", "-x"};
    // An empty argument list stands for nothing to run.
    QTest::newRow("a blank name runs nothing") << "memory-hub" << "  " << true << QStringList{} << noEdit << ""
                                               << QStringList{};
  }
  void theCreateCarriesTheToolProfileOnlyOnceCustomised() {
    QFETCH(QString, templateId);
    QFETCH(QString, name);
    QFETCH(bool, activate);
    QFETCH(QStringList, agents);
    QFETCH(QVariant, mcpEdit);
    QFETCH(QString, grantPick);
    QFETCH(QStringList, arguments);
    NewBoxDraft draft;
    // The empty id gets a draft without templates, because with memory-hub in the list show()
    // would have selected it.
    show(draft, templateId.isEmpty() ? QVariantList{}
                                     : QVariantList{boxTemplate(QStringLiteral("memory-hub"), QStringLiteral("agent"),
                                                                {QStringLiteral("workspace_read")},
                                                                {QStringLiteral("git")})});
    if (!templateId.isEmpty()) {
      // Choosing the template again drops the edit made before.
      draft.chooseGrant(QStringLiteral("readonly"));
      // If the edit survived this, the row with the template alone would carry
      // --grant-profile=readonly and the tool lists along with it.
      draft.chooseTemplate(templateId);
    }
    draft.setName(name);
    draft.setDescription(QStringLiteral("-- notes"));
    draft.setActivate(activate);
    for (const QString& id : agents) {
      // No agents were set on this draft, so toggling works on bare ids and does not need them to
      // be among the offered ones.
      draft.toggleAgent(id);
    }
    if (mcpEdit.isValid()) {
      draft.editMcpTools(mcpEdit.toStringList());
    }
    if (!grantPick.isEmpty()) {
      draft.chooseGrant(grantPick);
    }
    // The whole vector is compared, so the order of the options is fixed here as well as their
    // values.
    QCOMPARE(draft.commandLine(), arguments);
  }

  void theSummaryCountsWhatTheBoxWillGet_data() {
    QTest::addColumn<QVariantList>("list");
    QTest::addColumn<int>("catalogueSize");
    QTest::addColumn<QVariant>("mcpEdit");
    QTest::addColumn<int>("agents");
    QTest::addColumn<QString>("summary");
    QStringList many;
    // With 25 names the selection can be larger than the stated total of 21.
    for (int i = 0; i < 25; ++i) {
      many.append(QStringLiteral("tool_%1").arg(i));
    }
    const QVariant noEdit;
    // The total is raised to the number selected, giving 25/25 and not 25/21. A single CLI tool is
    // worded "runtime", without the plural.
    QTest::newRow("more tools than the empty catalogue's 21")
        << QVariantList{boxTemplate(QStringLiteral("memory-hub"), QStringLiteral("agent"), many,
                                    {QStringLiteral("git")})}
        << 21 << noEdit << 0 << "Creates encrypted Box with 25/25 MCP tools, 1 CLI runtime, grant: agent";
    // The template has nine tools and the edit keeps seven, so the summary counts the edit: 7/21.
    QTest::newRow("customised, one agent")
        << QVariantList{boxTemplate(QStringLiteral("memory-hub"), QStringLiteral("memory"), many.mid(0, 9),
                                    {QStringLiteral("git"), QStringLiteral("uv")})}
        << 21 << QVariant(many.mid(0, 7)) << 1
        << "Creates encrypted Box with 7/21 MCP tools, 2 CLI runtimes, grant: memory, binds 1 agent";
    // The summary shows the raw profile name, although the draft would not accept it as a grant
    // once customised.
    QTest::newRow("a profile this app does not know, as named")
        << QVariantList{boxTemplate(QStringLiteral("memory-hub"), QStringLiteral("superuser"), many.mid(0, 1))}
        << 3 << noEdit << 2 << "Creates encrypted Box with 1/3 MCP tools, 0 CLI runtimes, grant: superuser, binds 2 agents";
    // Without a template the draft counts the full catalogue and the grant "agent" as what the box
    // will get.
    QTest::newRow("no template") << QVariantList{} << 21 << noEdit << 0
                                 << "Creates encrypted Box with 21/21 MCP tools, 0 CLI runtimes, grant: agent";
  }
  void theSummaryCountsWhatTheBoxWillGet() {
    QFETCH(QVariantList, list);
    QFETCH(int, catalogueSize);
    QFETCH(QVariant, mcpEdit);
    QFETCH(int, agents);
    QFETCH(QString, summary);
    NewBoxDraft draft;
    show(draft, list);
    // This has to follow show(), which sets the total to 3.
    draft.setTotalMcpToolCount(catalogueSize);
    if (mcpEdit.isValid()) {
      draft.editMcpTools(mcpEdit.toStringList());
    }
    for (int i = 0; i < agents; ++i) {
      draft.toggleAgent(QString::number(i));
    }
    QCOMPARE(draft.summary(), summary);
  }

  // The detected agents are offered, else every reported one; "Select
  // detected" takes them all, "Clear" shows once as many are selected.
  void selectDetectedTakesTheOfferedAgents() {
    NewBoxDraft draft;
    show(draft, {});
    // Neither agent is detected, so both are offered. The first toggle selects them and the
    // second, finding them all selected, clears them.
    draft.setAgents({agent(QStringLiteral("claude"), false), agent(QStringLiteral("zed"), false)});
    QCOMPARE(draft.offeredAgents().size(), 2);
    draft.toggleOfferedAgents();
    QCOMPARE(draft.selectedAgentIds(), (QStringList{QStringLiteral("claude"), QStringLiteral("zed")}));
    QVERIFY(draft.everyOfferedSelected());
    draft.toggleOfferedAgents();
    QCOMPARE(draft.selectedAgentIds(), QStringList());

    // Now two are detected, and zed is no longer offered although it is still reported. Selecting
    // claude and cursor is therefore enough for everyOfferedSelected(), without zed.
    draft.setAgents({agent(QStringLiteral("claude"), true), agent(QStringLiteral("zed"), false),
                     agent(QStringLiteral("cursor"), true)});
    QCOMPARE(draft.offeredAgents().size(), 2);
    draft.toggleAgent(QStringLiteral("claude"));
    QVERIFY(!draft.everyOfferedSelected());
    draft.toggleAgent(QStringLiteral("cursor"));
    QVERIFY(draft.everyOfferedSelected());
    QCOMPARE(draft.selectedAgentsText(), QStringLiteral("2 agents"));
    // The agents were picked one by one, yet the toggle clears them: it goes by what is selected
    // now and not by how it came to be.
    draft.toggleOfferedAgents();
    QCOMPARE(draft.selectedAgentIds(), QStringList());
  }

  // Only a create that made the box says so; a failed one keeps every field.
  void onlyACreatedBoxEndsTheDraft() {
    NewBoxDraft draft;
    show(draft, templates({QStringLiteral("memory-hub")}));
    draft.setName(QStringLiteral("box"));
    QSignalSpy requested(&draft, &NewBoxDraft::createRequested);
    QSignalSpy created(&draft, &NewBoxDraft::created);
    // submit() only asks for the create, with the fields in the signal's map. The draft does not
    // end until finishCreate() reports the result.
    draft.submit();
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.first().first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("box"));
    draft.finishCreate(false);
    QCOMPARE(created.count(), 0);
    QCOMPARE(draft.name(), QStringLiteral("box"));
    // After a failed create the draft is ready for another try as it stands: it is not left busy
    // and the name is still there.
    QVERIFY(draft.canCreate());
    draft.finishCreate(true);
    QCOMPARE(created.count(), 1);
  }
};

}  // namespace olto_app

QTEST_MAIN(olto_app::NewBoxDraftTest)
#include "new_box_draft_test.moc"
