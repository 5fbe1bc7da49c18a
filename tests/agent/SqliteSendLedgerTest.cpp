/*
 * Exercises the SQLite send ledger on real files, each test in a temporary folder of its own. Most
 * tests open the ledger through the fixture, record made-up texts and reports, and read them back,
 * some through a second ledger on the same file or after reopening it. Two tests go beneath the
 * ledger with the plain sqlite3 calls, one to lay down a file with older tables and one to insert
 * thousands of rows in a single statement. Instants are offsets from one constant, not the system
 * clock, so age and order come out the same on each run.
 */
#include "agent/SqliteSendLedger.h"

#include <sqlite3.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

using namespace std::chrono;

namespace {

const Instant t0 = Instant(seconds(1741100767));

// Builds the entry of a text just handed over, with the other strings derived from the id: "t1"
// gets lease "L-t1" and digest "d-t1". What is learned later, such as the guid, the answer or the
// report, is left at its default, so a test that records those must add them to its expected
// entry.
LedgerEntry handedText(const QString& id, const QString& handle, Instant start) {
    LedgerEntry entry;
    entry.textId = id;
    entry.leaseId = "L-" + id;
    entry.handle = handle;
    entry.service = SendService::sms;
    entry.wordsDigest = "d-" + id;
    entry.sendStart = start;
    // Differs from sendStart so that a ledger mixing up the two instants would fail the comparison
    // after reopening.
    entry.handedAt = start + milliseconds(3);
    entry.rowFloor = 41;
    return entry;
}

// Builds the report of a successful send. The picture part exists only when a picture guid is
// given, so reports with and without one compare unequal and the reopening test can tell the
// decided report from the owed one.
Report sentReport(const QString& lease, const QString& guid, std::optional<QString> pictureGuid = {}) {
    Report report;
    report.leaseId = lease;
    report.outcome = Report::Outcome::sent;
    report.guid = guid;
    report.service = SendService::imessage;
    report.at = t0;
    if (pictureGuid) report.picture = PictureReport{PictureReport::Outcome::sent, pictureGuid, std::nullopt};
    return report;
}

class SqliteSendLedgerTest : public testing::Test {
protected:
    // The folders on the way do not exist yet, so opening a ledger here also needs it to make
    // them.
    QString path() const { return folder.filePath("deep/folder/send-ledger.sqlite"); }
    // Opens one more ledger on the fixture's file, beside any that is still open. A failure is
    // noted with its message and gives null; EXPECT is used because gtest's ASSERT macros only
    // work in functions that return void.
    std::shared_ptr<SqliteSendLedger> open() {
        auto opened = SqliteSendLedger::open(path());
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message.toStdString());
        return opened ? *opened : nullptr;
    }

    QTemporaryDir folder;
};

TEST_F(SqliteSendLedgerTest, EverythingRecordedIsThereAfterReopening) {
    // The odd microseconds would be lost if instants were kept in whole seconds or milliseconds.
    LedgerEntry expected = handedText("t1", "+15550001111", t0 + microseconds(123'456));
    {
        // The inner scope lets this ledger go before the next one opens, so what is read below
        // comes from the file and not from memory.
        auto ledger = open();
        ASSERT_TRUE(ledger->recordHandOver(expected));
        ASSERT_TRUE(ledger->recordPictureHandOver("t1", t0 + seconds(2), 44));
        // This one call also brings the text's guid and the picture's guid into the entry; nothing
        // else here sets them.
        ASSERT_TRUE(ledger->recordDecision("t1", sentReport("L-t1", "G-text", "G-picture")));
        ASSERT_TRUE(ledger->recordAccepted("t1"));
        ASSERT_TRUE(ledger->recordAnswer("t1", HandOverAnswer::refused, -1728));
        ASSERT_TRUE(ledger->owe("t1", sentReport("L-t1", "G-text"), t0));
        ASSERT_TRUE(ledger->owe("t2", sentReport("L-t2", "G-two"), t0));
        ASSERT_TRUE(ledger->watch("G-text", t0));
        ASSERT_TRUE(ledger->watch("G-two", t0 + seconds(1)));
    }
    auto ledger = open();
    // The whole entry is compared, so a later record that overwrote a field of an earlier one
    // would show up too.
    expected.guid = "G-text";
    expected.report = sentReport("L-t1", "G-text", "G-picture");
    expected.reportAccepted = true;
    expected.answer = HandOverAnswer::refused;
    expected.refusal = -1728;
    expected.pictureHandedAt = t0 + seconds(2);
    expected.pictureRowFloor = 44;
    expected.pictureGuid = "G-picture";
    EXPECT_EQ(ledger->entry("t1").value(), expected);
    // An unknown text is not an error: the read succeeds and holds an empty optional.
    EXPECT_EQ(ledger->entry("t9").value(), std::nullopt);

    const auto owed = ledger->owedReports().value();
    ASSERT_EQ(owed.size(), 2u);
    EXPECT_EQ(owed[0].textId, "t1");
    EXPECT_EQ(owed[0].report, sentReport("L-t1", "G-text"));
    EXPECT_EQ(owed[1].textId, "t2");
    EXPECT_EQ(ledger->watched().value(),
              (std::map<QString, Instant>{{"G-text", t0}, {"G-two", t0 + seconds(1)}}));
}

TEST_F(SqliteSendLedgerTest, TwoOpenLedgersOnOneFileSeeEachOthersRecords) {
    auto first = open();
    auto second = open();
    ASSERT_TRUE(second->entry("t1"));  // read before the other writes
    ASSERT_TRUE(first->recordHandOver(handedText("t1", "+1555", t0)));
    // With value() this asks whether the entry was found. The bare entry() above only asks that
    // the read worked, and passes though no such text exists yet.
    EXPECT_TRUE(second->entry("t1").value());
    ASSERT_TRUE(second->owe("t1", sentReport("L-t1", "G"), t0));
    EXPECT_EQ(first->owedReports().value().size(), 1u);
}

// The queue runs a, b, c; requeuing a gives b, c, a; settling b leaves c, a; owing d gives c, a,
// d.
TEST_F(SqliteSendLedgerTest, OwedReportsKeepTheirOrderAndARetriedOneGoesLast) {
    auto ledger = open();
    for (const QString id : {"a", "b", "c"})
        ASSERT_TRUE(ledger->owe(id, sentReport("L-" + id, "G-" + id), t0));
    auto owed = ledger->owedReports().value();
    ASSERT_TRUE(ledger->requeue(owed[0].id));
    // This id was read before the requeue, so moving one report must leave the ids of the others
    // valid.
    ASSERT_TRUE(ledger->settle(owed[1].id));
    ASSERT_TRUE(ledger->owe("d", sentReport("L-d", "G-d"), t0));
    QStringList order;
    // Taken into a variable first: without C++23's range-for rule, a loop straight over the value
    // of a temporary result would read it after it was destroyed.
    const auto left = ledger->owedReports().value();
    for (const auto& report : left)
        order.append(report.textId);
    EXPECT_EQ(order, (QStringList{"c", "a", "d"}));
}

// What one account owes and watches is never another's; a report counts its refusals.
TEST_F(SqliteSendLedgerTest, ReportsAndTheWatchBelongToTheirAccount) {
    auto ledger = open();
    ASSERT_TRUE(ledger->owe("old", sentReport("L-old", "G-old"), t0));  // before accounts were kept
    const auto first = ledger->forAccount("account-a");
    const auto second = ledger->forAccount("account-b");
    // One second later than the other reports, so the owedSince check below can tell this report's
    // time from theirs.
    ASSERT_TRUE(first->owe("a1", sentReport("L-a1", "G-a1"), t0 + seconds(1)));
    ASSERT_TRUE(first->watch("G-a1", t0));
    ASSERT_TRUE(second->owe("b1", sentReport("L-b1", "G-b1"), t0));
    ASSERT_TRUE(second->watch("G-b1", t0));

    const auto textIds = [](const std::shared_ptr<SendLedger>& view) {
        QStringList ids;
        const auto owed = view->owedReports().value();
        for (const auto& report : owed)
            ids.append(report.textId);
        return ids;
    };
    // The report owed without an account shows in the view made and used first and not in the
    // other, so two accounts never both send it; the ledger itself lists all three.
    EXPECT_EQ(textIds(first), (QStringList{"old", "a1"}));
    EXPECT_EQ(textIds(second), (QStringList{"b1"}));
    EXPECT_EQ(textIds(ledger), (QStringList{"old", "a1", "b1"}));
    EXPECT_EQ(first->watched().value(), (std::map<QString, Instant>{{"G-a1", t0}}));
    EXPECT_EQ(second->watched().value(), (std::map<QString, Instant>{{"G-b1", t0}}));

    // A refusal is counted and also moves the report to the end. The order goes from old, a1 to
    // a1, old, so index 1 on the next line is "old" again, which ends with two refusals while a1
    // has none.
    ASSERT_TRUE(first->recordRefusal(first->owedReports().value().at(0).id));  // "old" goes last
    ASSERT_TRUE(first->recordRefusal(first->owedReports().value().at(1).id));  // and again
    const auto after = first->owedReports().value();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].textId, "a1");
    EXPECT_EQ(after[0].refusals, 0);
    EXPECT_EQ(after[0].owedSince, t0 + seconds(1));
    EXPECT_EQ(after[1].textId, "old");
    EXPECT_EQ(after[1].refusals, 2);

    // A sign-in always brings a new token: the account signed in forgets every other's.
    ASSERT_TRUE(second->prune(t0));
    // The prune ran at t0, no later than any instant recorded here, so age played no part: the
    // other reports and the other guid went because of whose they are.
    EXPECT_EQ(textIds(ledger), (QStringList{"b1"}));
    EXPECT_EQ(ledger->watched().value(), (std::map<QString, Instant>{{"G-b1", t0}}));
}

// On a Mac a sync also flushes the drive's own cache, or a power cut could still lose a record.
TEST_F(SqliteSendLedgerTest, TheMacSettingsFlushTheDrivesCache) {
    // The flag is passed in, so both sets of settings are checked whichever platform runs the
    // test.
    for (const bool mac : {true, false}) {
        auto opened = SqliteSendLedger::open(folder.filePath(mac ? "mac.sqlite" : "other.sqlite"), mac);
        ASSERT_TRUE(opened);
        EXPECT_EQ((*opened)->setting("fullfsync"), mac ? 1 : 0) << mac;
        EXPECT_EQ((*opened)->setting("checkpoint_fullfsync"), mac ? 1 : 0) << mac;
        EXPECT_EQ((*opened)->setting("synchronous"), 2) << mac;  // FULL
    }
    EXPECT_EQ(SqliteSendLedger::settings(macBuild).contains("PRAGMA fullfsync = 1"), macBuild);
}

// A ledger that cannot be opened says why at every turn, and opens by itself once it can. Its
// folder is blocked by a file: unlike a read-only folder, that stops the superuser too.
TEST_F(SqliteSendLedgerTest, ALedgerThatCannotBeOpenedOpensOnceItCan) {
    QFile blocker(folder.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Where open() gives an error in place of a ledger, at() gives a ledger at once and leaves the
    // failure to the calls made on it.
    const auto ledger = SqliteSendLedger::at(folder.filePath("blocked/send-ledger.sqlite"));
    EXPECT_FALSE(ledger->check());
    EXPECT_FALSE(ledger->entry("t1"));
    EXPECT_FALSE(ledger->forAccount("a")->recordHandOver(handedText("t1", "+1555", t0)));

    ASSERT_TRUE(blocker.remove());
    // The same ledger object is asked again; with the blocker gone it makes the folder and opens
    // the file itself.
    EXPECT_TRUE(ledger->check());
    EXPECT_TRUE(ledger->forAccount("a")->recordHandOver(handedText("t1", "+1555", t0)));
    EXPECT_TRUE(ledger->entry("t1").value());
}

TEST_F(SqliteSendLedgerTest, ARowTakenByOneTextIsTakenForEveryOtherTextToThatHandle) {
    auto ledger = open();
    const HandleForms uk("07700 900123", "+447700900123");
    for (const QString id : {"t1", "t2", "t4"})
        ASSERT_TRUE(ledger->recordHandOver(handedText(id, "07700 900123", t0)));
    ASSERT_TRUE(ledger->recordHandOver(handedText("t3", "+1666", t0)));
    ASSERT_TRUE(ledger->recordTaken("t1", uk, "G1"));
    // A text can take more than one row: P1 joins G1 and does not replace it, as the lookup for t4
    // shows.
    ASSERT_TRUE(ledger->recordTaken("t1", uk, "P1"));
    ASSERT_TRUE(ledger->recordTaken("t2", uk, "G2"));  // taken, though nothing is reported yet
    ASSERT_TRUE(ledger->recordTaken("t3", HandleForms("+1666"), "G3"));
    // For t1 its own G1 and P1 are left out, and G3 was taken under another handle, which leaves
    // G2. The text t4 has taken nothing, so it sees all three.
    EXPECT_EQ(ledger->guidsTakenBesides(uk, "t1").value(), (QSet<QString>{"G2"}));
    EXPECT_EQ(ledger->guidsTakenBesides(uk, "t4").value(), (QSet<QString>{"G1", "P1", "G2"}));
    // The same person written in Messages' form.
    EXPECT_EQ(ledger->guidsTakenBesides(HandleForms("+447700900123"), "t4").value(),
              (QSet<QString>{"G1", "P1", "G2"}));
    // The lookup goes by the handle passed in, not by the one t4 was handed over to.
    EXPECT_EQ(ledger->guidsTakenBesides(HandleForms("+1666"), "t4").value(), (QSet<QString>{"G3"}));
}

// A ledger file an earlier version wrote, on a user's Mac: its texts, refusals, rows and owed
// reports are all there after the new version opens it.
TEST_F(SqliteSendLedgerTest, AFileAnEarlierVersionWroteIsOpenedWithEverythingItHeld) {
    // Must be the place path() names, since open() below looks there. The folder is made by hand
    // because sqlite3_open creates a file but no folders.
    const QString path = folder.filePath("deep/folder/send-ledger.sqlite");
    ASSERT_TRUE(QDir().mkpath(folder.filePath("deep/folder")));
    {
        sqlite3* old = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &old), SQLITE_OK);
        // These tables have a refused flag but no column for an answer, and their owed reports and
        // watched guids name no account. The three texts stand for one sent with two guids, one
        // refused, and one whose outcome is not known.
        const char* earlier = R"(
CREATE TABLE texts (text_id TEXT PRIMARY KEY, lease_id TEXT NOT NULL, handle TEXT NOT NULL,
    service TEXT NOT NULL, words_digest TEXT NOT NULL, send_start INTEGER NOT NULL,
    handed_at INTEGER NOT NULL, row_floor INTEGER NOT NULL, guid TEXT, report TEXT,
    report_accepted INTEGER NOT NULL DEFAULT 0, picture_handed_at INTEGER,
    picture_row_floor INTEGER NOT NULL DEFAULT 0, picture_guid TEXT, refused INTEGER NOT NULL DEFAULT 0);
CREATE TABLE owed_reports (id INTEGER PRIMARY KEY AUTOINCREMENT, text_id TEXT NOT NULL, report TEXT NOT NULL);
CREATE TABLE watch (guid TEXT PRIMARY KEY, sent_at INTEGER NOT NULL);
INSERT INTO texts (text_id, lease_id, handle, service, words_digest, send_start, handed_at, row_floor,
    guid, picture_guid) VALUES ('sent', 'L1', '+1555', 'imessage', 'd', 1, 2, 7, 'G-old', 'P-old');
INSERT INTO texts (text_id, lease_id, handle, service, words_digest, send_start, handed_at, row_floor,
    refused) VALUES ('refused', 'L2', '+1555', 'imessage', 'd', 1, 2, 7, 1);
INSERT INTO texts (text_id, lease_id, handle, service, words_digest, send_start, handed_at, row_floor)
    VALUES ('unknown', 'L3', '+1555', 'imessage', 'd', 1, 2, 7);
INSERT INTO owed_reports (text_id, report) VALUES ('sent', '{"leaseId":"L1","outcome":"sent","at":"2025-03-04T15:06:07Z"}');
INSERT INTO watch (guid, sent_at) VALUES ('G-old', 5);
PRAGMA user_version = 1;
)";
        ASSERT_EQ(sqlite3_exec(old, earlier, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(old);
    }
    // On the second pass the file has already been brought forward; if the old rows were carried
    // over again, the single owed report would become two.
    for (int opening = 0; opening < 2; ++opening) {  // opening it again changes nothing
        auto ledger = open();
        ASSERT_TRUE(ledger);
        ASSERT_TRUE(ledger->entry("refused").value() && ledger->entry("unknown").value() &&
                    ledger->entry("sent").value());
        EXPECT_EQ(ledger->entry("refused").value()->answer, HandOverAnswer::refused);
        // Of an earlier hand-over's answer nothing is known: it is looked up, never sent again.
        EXPECT_EQ(ledger->entry("unknown").value()->answer, HandOverAnswer::none);
        EXPECT_EQ(ledger->entry("sent").value()->guid, "G-old");
        // The old guid and picture_guid columns count as rows taken, though recordTaken was never
        // called for them.
        EXPECT_EQ(ledger->guidsTakenBesides(HandleForms("+1555"), "unknown").value(),
                  (QSet<QString>{"G-old", "P-old"}));
        EXPECT_EQ(ledger->owedReports().value().size(), 1u);
        EXPECT_EQ(ledger->watched().value().size(), 1u);
    }
}

// A clock set a month ahead alone never forgets a text in play: a text goes only once it is
// thirty days old and ten thousand hand-overs back.
TEST_F(SqliteSendLedgerTest, ATextIsForgottenOnlyThirtyDaysOldAndTenThousandHandOversBack) {
    auto ledger = open();
    const Instant now = t0 + hours(24 * 40);
    // Sits exactly on the age limit, and the next text one second inside it.
    ASSERT_TRUE(ledger->recordHandOver(handedText("old", "+1555", now - SendLedger::keepTime)));
    ASSERT_TRUE(
        ledger->recordHandOver(handedText("young", "+1555", now - SendLedger::keepTime + seconds(1))));
    ASSERT_TRUE(ledger->prune(now));
    // Old enough to go, but only two hand-overs exist, so it stays.
    EXPECT_TRUE(ledger->entry("old").value());

    // The hand-overs between, written at once, as a sync each would take a while.
    sqlite3* file = nullptr;
    ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &file), SQLITE_OK);
    // Inserts one row for each i from 1 to keptHandOvers - 2. With ten thousand kept that is 9,998
    // rows, and "old" and "young" bring the total to exactly the number kept. The second arg fills
    // both places marked %2, so each row starts and is handed over at now.
    const QByteArray between =
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO texts (text_id, lease_id, handle, service, words_digest, send_start, "
            "handed_at, row_floor) SELECT 'new' || i, 'L', '+1555', 'sms', 'd', %2, %2, 0 FROM n")
            .arg(SendLedger::keptHandOvers - 2)
            .arg(now.time_since_epoch().count())
            .toUtf8();
    EXPECT_EQ(sqlite3_exec(file, between.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(file);
    ASSERT_TRUE(ledger->prune(now));
    EXPECT_TRUE(ledger->entry("old").value()) << "the newest ten thousand hand-overs are kept";
    // Hand-over number 10,001 puts "old" outside the newest ten thousand. Now both limits are
    // passed and the next prune takes it.
    ASSERT_TRUE(ledger->recordHandOver(handedText("newest", "+1555", now)));
    ASSERT_TRUE(ledger->prune(now));
    EXPECT_EQ(ledger->entry("old").value(), std::nullopt);
    EXPECT_TRUE(ledger->entry("young").value()) << "a text not yet thirty days old is kept";
    EXPECT_TRUE(ledger->entry("new1").value());
}

TEST_F(SqliteSendLedgerTest, AFileThatIsNotALedgerDoesNotOpen) {
    QFile file(folder.filePath("deep/folder/send-ledger.sqlite"));
    QDir().mkpath(folder.filePath("deep/folder"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    // SQLite looks at a file's header only when it first needs the contents, so open() must read
    // something before it can answer, or this file would seem to open.
    EXPECT_FALSE(SqliteSendLedger::open(file.fileName()));
}

}  // namespace
