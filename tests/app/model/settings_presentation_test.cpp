// What the settings cards show, computed from overviews as the real
// olto-drive prints them (a fresh workspace's, with each case's members
// merged over it), the recovery key's line from an overview and a status,
// and the updates card's line from a release, as the program prints them;
// tables of cases.

#include "model/settings/settings_presentation.hpp"

#include <QMetaProperty>
#include <QTemporaryDir>
#include <QtTest>

#include "model/settings/recovery_key_presentation.hpp"
#include "model/settings/update_status.hpp"
#include "records/secret_replies.hpp"
#include "support/private_home.hpp"
#include "support/real_program.hpp"

namespace olto_app {

namespace {

using namespace std::chrono;

// The moment every case is shown at: 2026-12-17T12:00:00Z.
const text::TimePoint kNow{sys_days{year{2026} / December / day{17}} + hours{12}};
// The same moment in Unix seconds, so rows that carry epoch numbers can be written as offsets from
// the moment given to presentSettings. The relative times then read the same whatever the real
// clock says.
const qint64 kNowSeconds = duration_cast<seconds>(kNow.time_since_epoch()).count();

// An account with a profile, as a patch: its email (none: null), name,
// organization and expiry.
QString profilePatch(const char* email, const char* name, const char* organization, const char* expires,
                     bool signedIn = true) {
  // A null pointer has to become a JSON null here, because a JSON string cannot be built from one.
  // Once merged, that null takes the email out of the profile, which differs from the empty string
  // some rows pass.
  const nlohmann::json profile = {{"email", email ? nlohmann::json(email) : nlohmann::json()},
                                  {"display_name", name},
                                  {"organization", organization},
                                  {"role", "owner"},
                                  {"verification_required", false},
                                  {"api_url", "https://a.example"},
                                  {"expires_at", expires}};
  // The patch is dumped to text because the table's column is a QString. Nested under account, it
  // replaces only the members it names.
  return QString::fromStdString(
      nlohmann::json{{"account", {{"signed_in", signedIn}, {"profile", profile}}}}.dump());
}

// The members a case checks, by property name, with what they must read.
QStringList mismatches(const SettingsPresentation& shown, const QVariantMap& expected) {
  // Mismatches are gathered instead of stopping at the first, so one failing row names each member
  // that is wrong. An empty list means the row passed.
  QStringList wrong;
  const QMetaObject& meta = SettingsPresentation::staticMetaObject;
  for (auto member = expected.begin(); member != expected.end(); ++member) {
    // A name the gadget does not have gives -1 and is reported, so a misspelt key in a row fails
    // instead of being skipped.
    const int index = meta.indexOfProperty(member.key().toLatin1().constData());
    if (index < 0) {
      wrong << member.key() + QStringLiteral(": no such property");
      continue;
    }
    // The presentation is read through its meta-object as a plain value, which is what
    // readOnGadget is for; QMetaProperty::read would need a QObject.
    const QVariant value = meta.property(index).readOnGadget(&shown);
    if (value != member.value()) {
      wrong << member.key() + QStringLiteral(": ") + value.toString() + QStringLiteral(" instead of ") +
                   member.value().toString();
    }
  }
  return wrong;
}

}  // namespace

// Checks three pure presentation functions against tables. initTestCase prints one real overview,
// and overview() merges a row's patch into a copy of it before presentSettings or
// presentRecoveryKey sees it. The release rows need no overview; they go from JSON text straight
// to presentUpdateStatus. A change in what the program prints for a fresh workspace can therefore
// move results in the first two tables.
class SettingsPresentationTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir root_;
  QString home_;
  // The overview as parsed once in initTestCase. Nothing writes to it afterwards, so the rows stay
  // independent of each other and of their order.
  nlohmann::json printed_;

  // Builds the record for one row: "none" stands for no overview at all, any other text is a JSON
  // merge patch over the printed one.
  std::optional<records::Overview> overview(const QString& patch) const {
    // This has to come before the parse, since the bare word is not JSON and parsing it would
    // throw.
    if (patch == QStringLiteral("none")) {
      return std::nullopt;
    }
    nlohmann::json document = printed_;
    // In a merge patch, objects merge member by member, other values replace, and null removes the
    // member. So {"workspace": {"workspace_id": "ws-1"}} keeps the printed revision count, while
    // {"hosted": null} leaves a document without a hosted member.
    document.merge_patch(nlohmann::json::parse(patch.toStdString()));
    auto read = records::readOverview(document);
    if (!read) {
      // A row that cannot be read is a mistake in the table, so the whole run aborts. QVERIFY is
      // no help here, because it returns from a void function and this one returns a value.
      qFatal("unreadable test overview: %s", read.error().c_str());
    }
    return std::move(*read);
  }

 private slots:
  void initTestCase() {
    // Entered before the first program run, so that the runs below, and the daemons they may
    // start, work in the private home.
    home_ = testing::enterPrivateHome(root_);
    QVERIFY(!home_.isEmpty());
    const QString workspace = root_.filePath(QStringLiteral("workspace"));
    QCOMPARE(testing::runRealProgram({QStringLiteral("--workspace"), workspace, QStringLiteral("init")}).status, 0);
    // Needs the workspace that init has just made. The destination lies under the temporary root
    // and no mount is made there.
    const testing::ProgramRun run =
        testing::runRealProgram({QStringLiteral("--workspace"), workspace, QStringLiteral("overview"),
                                 QStringLiteral("--destination"), root_.filePath(QStringLiteral("OltoDrive"))});
    // Checked before parsing, so a failed run is reported by its status and not as a JSON
    // exception.
    QCOMPARE(run.status, 0);
    printed_ = nlohmann::json::parse(run.output.toStdString());
  }

  // Daemons working under the root are stopped while it still exists; root_ deletes the directory
  // when the test object is destroyed.
  void cleanupTestCase() { testing::stopDaemonsIn(root_.path()); }

  void showsWhatTheOverviewSays_data() {
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QVariantMap>("expected");
    // Gives the epoch second that lies the given number of seconds before kNow, as text to fill
    // into %1: at(3600) reads back as "1 hour ago".
    const auto at = [](qint64 secondsAgo) { return QString::number(kNowSeconds - secondsAgo); };

    QTest::newRow("no overview") << "none"
                                 << QVariantMap{{"hasOverview", false}, {"workspaceOpen", false},
                                                {"hasProfile", false}, {"hasWorkspace", false},
                                                {"cloudTint", "muted"}, {"storageUsed", ""}, {"hasSpeed", false}};
    // An empty patch changes nothing, so this row pins the real output, including the singular "1
    // total revision" against the plural "0 files".
    QTest::newRow("a fresh workspace as printed")
        << "{}"
        << QVariantMap{{"hasOverview", true}, {"workspaceExists", true}, {"workspaceOpen", true},
                       {"hasProfile", false}, {"hasWorkspace", true}, {"keyCustody", "Owner-only key file (0600)"},
                       {"localHistory", "rev 0 · 1 total revision"}, {"hostedConnected", false},
                       {"hostedState", ""}, {"cloudStatus", "Not configured"}, {"cloudTint", "muted"},
                       {"cloudSnapshot", false}, {"cloudError", ""}, {"storageUsed", "0 B used"},
                       {"storageFiles", "0 files"}, {"storageFraction", 0.0}, {"hasSpeed", false},
                       {"speedFigures", ""}, {"speedMeasured", ""}};
    QTest::newRow("locked") << R"({"authorized": false})"
                            << QVariantMap{{"workspaceExists", true}, {"workspaceOpen", false}};
    // The nulls remove workspace and usage, and missing usage counts as zero. With nothing used
    // and nothing free the total is 0, and the fraction must come out as 0 rather than as 0
    // divided by 0.
    QTest::newRow("no workspace yet")
        << R"({"workspace_exists": false, "workspace": null, "usage": null, "disk": {"available_bytes": 0}})"
        << QVariantMap{{"workspaceExists", false}, {"workspaceOpen", false}, {"hasWorkspace", false},
                       {"localHistory", ""}, {"storageUsed", "0 B used"}, {"storageFiles", "0 files"},
                       {"storageFree", "0 B free on this computer"}, {"storageFraction", 0.0}};
    // The head revision is 2^64 - 1, too large for a signed 64-bit integer or an exact double, and
    // must appear digit for digit.
    QTest::newRow("a workspace id, a passphrase, a long history")
        << R"({"workspace": {"workspace_id": "ws-1", "key_provider": "passphrase-argon2id",
               "head_revision": "18446744073709551615", "revision_count": "12"}})"
        << QVariantMap{{"workspaceId", "ws-1"}, {"keyCustody", "Passphrase (Argon2id)"},
                       {"localHistory", "rev 18446744073709551615 · 12 total revisions"}};
    QTest::newRow("an unknown key custody as printed")
        << R"({"workspace": {"workspace_id": null, "key_provider": "tpm"}})"
        << QVariantMap{{"workspaceId", ""}, {"keyCustody", "tpm"}};

    // The letter comes from the email, Z for zed, and not from the name Ada. From December 17 to
    // January 16 is 30 days, which reads as 4 whole weeks.
    QTest::newRow("signed in, all of the profile")
        << profilePatch("zed@example.com", "Ada", "Acme", "2027-01-16T12:00:00Z")
        << QVariantMap{{"hasProfile", true}, {"avatarLetter", "Z"}, {"accountName", "Ada"},
                       {"accountDetail", "zed@example.com · Acme"}, {"accountExpiry", "Session expires in 4 weeks"}};
    // Without an email the letter falls back to the name and is capitalized, while the name itself
    // stays as written. The detail line has no stray separator.
    QTest::newRow("signed in, a name only")
        << profilePatch(nullptr, "ada", "", "")
        << QVariantMap{{"avatarLetter", "A"}, {"accountName", "ada"}, {"accountDetail", ""}, {"accountExpiry", ""}};
    // An email that is present but empty still counts as the account's name, so accountName is
    // empty and does not fall back to "Quenlatch Account" as in the next row. Only the letter
    // falls back, to Q.
    QTest::newRow("an empty email names the account and its letter")
        << profilePatch("", "", "Acme", "soon")
        << QVariantMap{{"avatarLetter", "Q"}, {"accountName", ""}, {"accountDetail", "Acme"},
                       {"accountExpiry", "Session expires soon"}};
    QTest::newRow("neither email nor name")
        << profilePatch(nullptr, "", "", "")
        << QVariantMap{{"avatarLetter", "Q"}, {"accountName", "Quenlatch Account"}};
    // The email starts with a plain e followed by a combining accent. Both code points form one
    // letter, so taking just the first would lose the accent.
    QTest::newRow("a letter of two code points")
        << profilePatch("e\u0301mile@example.com", "Émile", "", "")
        << QVariantMap{{"avatarLetter", QStringLiteral(u"E\u0301")}, {"accountName", QStringLiteral(u"Émile")}};
    QTest::newRow("signed in without a profile")
        << R"({"account": {"signed_in": true, "profile": null}})" << QVariantMap{{"hasProfile", false}};
    QTest::newRow("a profile while signed out")
        << profilePatch("a@b", "A", "", "", false)
        << QVariantMap{{"hasProfile", false}, {"accountName", ""}};

    // The %1 stands unquoted in the JSON, so last_sync_at is read as a number, while the remote
    // revision is a string to keep all its digits.
    QTest::newRow("hosted, commits queued")
        << QString::fromUtf8(R"({"hosted": {"connected": true, "drive_id": "drv_1", "edge_url": "https://edge.example/v1", )"
                             R"("remote_revision": "18446744073709551615", "pending_offline_commits": 2, "last_sync_at": %1}})")
               .arg(at(3600))
        << QVariantMap{{"hostedConnected", true}, {"hostedQueued", true}, {"hostedState", "2 queued offline"},
                       {"hostedDriveId", "drv_1"}, {"hostedEndpoint", "https://edge.example/v1"},
                       {"hostedRevision", "rev 18446744073709551615"}, {"hostedLastSynced", "1 hour ago"}};
    // A sync time of 0 means never, so the line is empty instead of counting from 1970. The patch
    // gives no edge URL or remote revision, and both read as empty.
    QTest::newRow("hosted, nothing queued, never synced")
        << R"({"hosted": {"connected": true, "drive_id": "", "pending_offline_commits": 0, "last_sync_at": 0}})"
        << QVariantMap{{"hostedConnected", true}, {"hostedQueued", false}, {"hostedState", "Connected"},
                       {"hostedDriveId", ""}, {"hostedEndpoint", ""}, {"hostedRevision", ""},
                       {"hostedLastSynced", ""}};
    // The count is far beyond any date the clock type can hold. The time is left out, and the rest
    // of the block still shows.
    QTest::newRow("hosted, a sync time no date stands for")
        << R"({"hosted": {"connected": true, "last_sync_at": "18446744073709551615"}})"
        << QVariantMap{{"hostedConnected", true}, {"hostedLastSynced", ""}};
    // While disconnected, the drive id and the three pending commits are in the record but must
    // not be shown.
    QTest::newRow("hosted but not connected")
        << R"({"hosted": {"connected": false, "drive_id": "drv_1", "pending_offline_commits": 3}})"
        << QVariantMap{{"hostedConnected", false}, {"hostedQueued", false}, {"hostedDriveId", ""}};
    QTest::newRow("no hosted block") << R"({"hosted": null})" << QVariantMap{{"hostedConnected", false}};

    // The snapshot is 25 hours older than kNow, which reads as "yesterday".
    QTest::newRow("cloud, a snapshot")
        << R"({"cloud": {"connected": true, "snapshot": {"head_revision": 42, "created_at": "2026-12-16T11:00:00Z"}}})"
        << QVariantMap{{"cloudStatus", "rev 42 · yesterday"}, {"cloudSnapshot", true}, {"cloudTint", "live"}};
    // An empty object still counts as a snapshot; having neither revision nor time, the status
    // falls back to "Connected".
    QTest::newRow("cloud, an empty snapshot")
        << R"({"cloud": {"connected": true, "snapshot": {}}})"
        << QVariantMap{{"cloudStatus", "Connected"}, {"cloudSnapshot", true}, {"cloudTint", "live"}};
    // Being connected wins over saved credentials and also hides the old error, which the next row
    // shows once the connection is gone.
    QTest::newRow("cloud connected, its error not shown")
        << R"({"cloud": {"connected": true, "credentials_saved": true, "error": "old"}})"
        << QVariantMap{{"cloudStatus", "Connected"}, {"cloudSnapshot", false}, {"cloudTint", "live"},
                       {"cloudError", ""}};
    QTest::newRow("cloud credentials saved, an error")
        << R"({"cloud": {"connected": false, "credentials_saved": true, "error": "403 Forbidden"}})"
        << QVariantMap{{"cloudStatus", "Ready"}, {"cloudTint", "accent"}, {"cloudError", "403 Forbidden"}};
    QTest::newRow("cloud, an empty block")
        << R"({"cloud": {"configured": null, "connected": null, "credentials_saved": null}})"
        << QVariantMap{{"cloudStatus", "Not configured"}, {"cloudTint", "muted"}, {"cloudError", ""}};

    // The fraction is used over used plus free: 95 / (95 + 5) = 0.95. The disk's total size plays
    // no part.
    QTest::newRow("storage nearly full")
        << R"({"usage": {"storage_bytes": 95, "files": 1}, "disk": {"available_bytes": 5}})"
        << QVariantMap{{"storageFraction", 0.95}, {"storageUsed", "95 B used"}, {"storageFiles", "1 file"},
                       {"storageFree", "5 B free on this computer"}};
    // Units step by 1024, so 1536 bytes are 1.5 KB, and equal used and free space gives 1536 /
    // 3072 = 0.5.
    QTest::newRow("storage in units")
        << R"({"usage": {"storage_bytes": 1536, "files": 0}, "disk": {"available_bytes": 1536}})"
        << QVariantMap{{"storageFraction", 0.5}, {"storageUsed", "1.5 KB used"},
                       {"storageFree", "1.5 KB free on this computer"}};

    // The .25 after %1 stays in the text, so the measurement lies 299.75 seconds back. Minutes are
    // rounded down, giving 4, where the next row's full 300 seconds give 5. The read speed of
    // 980.5 shows as 980.
    QTest::newRow("speed through the native mount")
        << QString::fromUtf8(R"({"speed": {"write_mb_per_second": 412, "read_mb_per_second": 980.5,
               "small_files_per_second": 3, "measured_at": %1.25, "native": true}})")
               .arg(at(300))
        << QVariantMap{{"hasSpeed", true}, {"speedFigures", "↑ 412 MB/s  ↓ 980 MB/s  ·  3 files/s"},
                       {"speedMeasured", "Measured 4 minutes ago through native mount"}};
    QTest::newRow("speed on the folder")
        << QString::fromUtf8(R"({"speed": {"write_mb_per_second": 0, "read_mb_per_second": 0,
               "small_files_per_second": 0, "measured_at": %1, "native": null}})")
               .arg(at(300))
        << QVariantMap{{"speedFigures", "↑ 0 MB/s  ↓ 0 MB/s  ·  0 files/s"},
                       {"speedMeasured", "Measured 5 minutes ago on folder"}};
    // A time before the epoch empties only the "Measured" line; the speeds still count as present.
    QTest::newRow("speed measured at no date")
        << R"({"speed": {"write_mb_per_second": 1, "read_mb_per_second": 1, "small_files_per_second": 1,
               "measured_at": -1}})"
        << QVariantMap{{"hasSpeed", true}, {"speedMeasured", ""}};
  }
  void showsWhatTheOverviewSays() {
    QFETCH(QString, patch);
    QFETCH(QVariantMap, expected);
    // The overview and the moment are the only inputs, so a row's result cannot depend on an
    // earlier row.
    const QStringList wrong = mismatches(presentSettings(overview(patch), kNow), expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
  }

  // The first column is pasted in as the value of "recovery", so "null" there removes the block.
  // What the status says wins over the overview, member by member, and the overview fills in what
  // the status leaves out.
  void namesTheRecoveryKey_data() {
    QTest::addColumn<QString>("fromOverview");
    // What `recovery show` printed for the workspace; "none" before it answered.
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("keyLine");
    QTest::newRow("the overview alone") << R"({"configured": true, "key_id": "kid"})" << "none" << true
                                        << "Key ID: kid";
    // The status overrides configured but names no key, so the overview's key id still shows
    // beside configured being false.
    QTest::newRow("the status over the overview") << R"({"configured": true, "key_id": "kid"})"
                                                  << R"({"configured": false})" << false << "Key ID: kid";
    QTest::newRow("a status that does not say") << R"({"configured": true, "key_id": null})"
                                                << R"({"note": "n"})" << true << "";
    QTest::newRow("neither") << "null" << "none" << false << "";
    QTest::newRow("the fingerprint first, the derivation after")
        << R"({"configured": true, "key_id": "kid"})"
        << R"({"configured": true, "fingerprint": "qlrk-fp-1", "key_id": "k2", "kdf": "argon2id"})" << true
        << "Key ID: qlrk-fp-1 · argon2id";
    QTest::newRow("the status's key id") << "null" << R"({"key_id": "k2", "kdf": "argon2id"})" << false
                                         << "Key ID: k2 · argon2id";
    // A fingerprint that is present but empty is taken at its word: the line stays empty and does
    // not fall back to "kid".
    QTest::newRow("an empty fingerprint names none") << R"({"configured": true, "key_id": "kid"})"
                                                     << R"({"fingerprint": ""})" << true << "";
    QTest::newRow("the overview's id, the status's derivation")
        << R"({"configured": true, "key_id": "kid"})" << R"({"kdf": "argon2id"})" << true
        << "Key ID: kid · argon2id";
  }
  void namesTheRecoveryKey() {
    QFETCH(QString, fromOverview);
    QFETCH(QString, status);
    QFETCH(bool, configured);
    QFETCH(QString, keyLine);
    // The patch is always an object here, never "none", so the record holds a value and can be
    // dereferenced below.
    const std::optional<records::Overview> record =
        overview(QString::fromUtf8(R"({"recovery": %1})").arg(fromOverview));
    std::optional<records::RecoveryShowResponse> response;
    if (status != QStringLiteral("none")) {
      auto read = records::decodeRecoveryShowResponse(status.toStdString());
      // The error is asked for only when the read failed, since a result that holds a value has no
      // error to give.
      QVERIFY2(read.has_value(), read ? "" : read.error().c_str());
      response = std::move(*read);
    }
    const RecoveryKeyPresentation shown = presentRecoveryKey(record->recovery, response);
    QCOMPARE(shown.configured, configured);
    QCOMPARE(shown.keyLine, keyLine);
  }

  // The rows fix an order of precedence: a running check, then an offer, then the last check's
  // message, then the standing text. The line is live only for an offer with no check running.
  void saysWhereTheReleaseCheckStands_data() {
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("checking");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("live");
    const QString release = QStringLiteral(
        R"({"current": "0.2.0", "latest": "0.3.0", "update_available": true, "notes": "", "url": ""})");
    QTest::newRow("never checked") << "none" << false << "" << "Checks releases.example automatically once a day."
                                   << false;
    QTest::newRow("the last check's message") << "none" << false << "You're up to date (v0.2.0)"
                                              << "You're up to date (v0.2.0)" << false;
    QTest::newRow("an offer over the message") << release << false << "Olto Drive 0.3.0 is available"
                                               << "Version 0.3.0 is available on releases.example." << true;
    QTest::newRow("a check under way over the offer") << release << true << "m" << "Checking releases.example…"
                                                      << false;
  }
  void saysWhereTheReleaseCheckStands() {
    QFETCH(QString, offered);
    QFETCH(bool, checking);
    QFETCH(QString, message);
    QFETCH(QString, line);
    QFETCH(bool, live);
    std::optional<records::Release> release;
    if (offered != QStringLiteral("none")) {
      auto read = records::decodeRelease(offered.toStdString());
      QVERIFY2(read.has_value(), read ? "" : read.error().c_str());
      release = std::move(*read);
    }
    // The host's name is passed in, so the expected lines follow this argument and not a name
    // built into the presentation.
    const UpdateStatus shown = presentUpdateStatus(release, checking, message, QStringLiteral("releases.example"));
    QCOMPARE(shown.line, line);
    QCOMPARE(shown.live, live);
    // Download stays offered while a check runs.
    QCOMPARE(shown.offered, release.has_value());
  }
};

}  // namespace olto_app

QTEST_MAIN(olto_app::SettingsPresentationTest)

#include "settings_presentation_test.moc"
