// Runs the real Messages simulator through the live script runner and sender, and reads what
// it wrote with the live database reader.
#include "EventLoop.h"
#include "ManualClock.h"
#include "ScopedHome.h"
#include "WireSamples.h"
#include "messages/ChatDatabase.h"
#include "messages/MessageWords.h"
#include "messages/MessagesSender.h"
#include "platform/OsascriptRunner.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <csignal>
#include <list>

using namespace std::chrono;

namespace {

// The simulator's settle processes still waiting to change rows in `database`.
std::vector<QString> settling(const QString& database) {
    // Reads the process table anew at each call, so a caller can poll it: first until a settle
    // process shows up, later until none is left.
    std::vector<QString> found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        // An entry whose argument list cannot be opened is skipped, for example a process that
        // ended after the folder was listed.
        if (!cmdline.open(QIODevice::ReadOnly)) continue;
        // The kernel separates arguments with NUL bytes. Splitting there makes contains() compare
        // whole arguments, so a process working on another test's database, whose path differs, is
        // not counted.
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (arguments.contains("--settle") && arguments.contains(database.toUtf8())) found.push_back(pid);
    }
    return found;
}

// Gives each test a temporary home, a configuration file inside it and a sender that reaches the
// simulator through OsascriptRunner. The configuration helpers write that file, the send helpers
// start the simulator as a separate process, and reader() opens the database it wrote. Test and
// simulator share no memory: what they know of each other passes through files, script text,
// output and exit status.
class MessagesSimulatorTest : public testing::Test {
protected:
    // The members are built before SetUp runs, so messages() already lies in the temporary home.
    // The folder must exist before configure(), because QSaveFile does not create missing folders.
    void SetUp() override { QDir().mkpath(messages()); }

    // Under $HOME, wherever it points now.
    QString messages() const { return QDir::home().filePath("Library/Messages"); }

    // Written whole or not at all: settle processes read it at any time.
    void configure(const QJsonObject& config) {
        QSaveFile file(QDir(messages()).filePath("wickly-messages-sim.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(config).toJson());
        // commit() renames the finished temporary file over the old one, so a process reading at
        // that moment gets either the old rules or the new ones, never half a file.
        ASSERT_TRUE(file.commit());
        // Remembers what was written last, so that handles() and setMessagesClock() can change one
        // key and keep the others. A test that calls configure() with a fresh object drops the
        // earlier keys.
        configured = config;
    }

    // Replaces the whole list of rules, not single rules in it. A clock set earlier stays in the
    // file, since the new list is laid over `configured`.
    void handles(const QJsonArray& rules) { configure(with(configured, {{"handles", rules}})); }

    // Puts Messages on a clock of the test's, standing at `now`.
    void setMessagesClock(Instant now) {
        // Whole milliseconds are kept here and in the ISO text below. Steps such as 300 ms or 2999
        // ms would be lost if the time were written in seconds.
        const qint64 milliseconds = duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        configure(with(configured, {{"now", QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc())
                                                .toString(Qt::ISODateWithMs)}}));
    }

    // Opens the database again for each look, so a test holds no connection while the simulator's
    // processes write.
    std::shared_ptr<ChatDatabase> reader() {
        auto opened = ChatDatabase::open(ChatDatabase::livePath);
        // EXPECT is used because ASSERT needs a function that returns void. It marks the test
        // failed and lets the null pointer be returned.
        EXPECT_TRUE(opened);
        return opened ? *opened : nullptr;
    }

    // The row of a text to `handle`, as a Mac of `region` looks for it.
    std::optional<ChatMessage> sentText(const QString& words, const QString& handle,
                                        const QString& region = QStringLiteral("US")) {
        // A failed read and a text without a row both come back as nullopt. HandleForms::of takes
        // the region, so a number written the national way can match the row's international form.
        auto found = reader()->findSentText(words, HandleForms::of(handle, region));
        return found ? *found : std::nullopt;
    }

    Result<void, MessagesError> sendText(const QString& words, const QString& handle,
                                         SendService service = SendService::imessage) {
        // Blocks until the send has finished, so when this returns the script has answered or
        // failed. That says nothing about the row, which may come later or not at all, depending
        // on the rules.
        return await(sender.sendText(words, handle, service));
    }

    // A Mac signed in to Messages before its first text: the database is there, empty.
    void prepare() {
        // Uses a separate run of the simulator that is given no script. An ASSERT failing in here
        // ends only this helper, though the test is still marked as failed.
        QProcess prepare;
        prepare.start(QStringLiteral(WICKLY_SIMULATOR), {"--prepare"});
        ASSERT_TRUE(prepare.waitForFinished());
        ASSERT_EQ(prepare.exitCode(), 0);
    }

    // The simulator running the text send as its own process, to watch how it ends.
    QProcess& startSend(const QString& words, const QString& handle) {
        // The list owns the process and TearDown ends it, so the reference stays valid for the
        // whole test. Further calls do not move earlier elements.
        QProcess& process = running.emplace_back();
        process.start(QStringLiteral(WICKLY_SIMULATOR));
        EXPECT_TRUE(process.waitForStarted());
        // Takes the script text from MessagesSender itself but bypasses the runner, which would
        // hide the exit status and the output the test wants to see.
        process.write(MessagesSender::textScript(words, handle, SendService::imessage).toUtf8());
        // Closing the channel gives the simulator end of file on its standard input, which marks
        // the end of the script.
        process.closeWriteChannel();
        return process;
    }

    // Runs after a failed ASSERT too, so a simulator told to hang does not outlive its test. For a
    // process that has already ended, both calls do nothing.
    void TearDown() override {
        for (QProcess& process : running) {
            process.kill();
            process.waitForFinished();
        }
    }

    QJsonObject configured;
    // Declared before `home`, which is built from its path. Destruction goes the other way round,
    // so `home` is gone before the folder is removed.
    QTemporaryDir folder;
    ScopedHome home{folder.path()};
    // A list, because QProcess can be neither copied nor moved and startSend() hands out
    // references that must survive later additions.
    std::list<QProcess> running;
    // Declared before `sender`, which is built from it. Tests also call it directly to run scripts
    // the sender would not write.
    std::shared_ptr<OsascriptRunner> runner =
        std::make_shared<OsascriptRunner>(QStringLiteral(WICKLY_SIMULATOR));
    MessagesSender sender{runner};
};

TEST_F(MessagesSimulatorTest, WordsArriveAsTheyWereWritten) {
    // Backslashes, quotes, the three kinds of line break, characters beyond the basic plane, no
    // words at all and outer blanks: text that has to be escaped in an AppleScript string or is
    // easily lost on the way.
    const QString words[] = {
        R"(C:\loans\new)",
        R"(She said "approved")",
        "Line one\r\nLine two",
        "lone\rreturn",
        "two\nlines",
        QString::fromUtf8("🏡 Grüße — 👍🏽"),
        "",
        "  spaced  ",
        "\\\"\n",
    };
    int handle = 0;
    for (const QString& text : words) {
        // Each text gets its own number, padded to four digits: the first goes to +15550000001,
        // the ninth to +15550000009. A lookup can therefore not succeed by finding the row of
        // another text.
        const QString to = QStringLiteral("+1555000%1").arg(++handle, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(sendText(text, to)) << text.toStdString();
        const auto found = sentText(text, to);
        ASSERT_TRUE(found) << text.toStdString();
        // Both sides go through comparableWords(), so the check is for equal words under the
        // comparison the live code uses, not for identical bytes. A row without words counts as
        // empty, which the empty text needs.
        EXPECT_EQ(comparableWords(found->words.value_or(QString())), comparableWords(text))
            << text.toStdString();
        EXPECT_TRUE(found->fromMe);
        EXPECT_TRUE(found->sent);
        EXPECT_EQ(found->service, SendService::imessage);
        EXPECT_EQ(found->handles, QStringList{to});
    }
    EXPECT_EQ(reader()->ownNumber().value(), "+15550001234");
}

TEST_F(MessagesSimulatorTest, AHandleCannotBreakOutOfItsString) {
    // Without escaping, the first quote would end the string and the handle would become an
    // expression joining two strings.
    const QString quoted = R"(x" & "y)";
    ASSERT_TRUE(sendText("Hi", quoted));
    EXPECT_TRUE(sentText("Hi", quoted));

    // Put into the script as it stands, this would close the string, end the tell block and leave
    // a shell command whose last quote is supplied by the script's own closing one. It must arrive
    // as one odd handle.
    const QString script = "x\" to targetBuddy\nend tell\ndo shell script \"touch pwned";
    ASSERT_TRUE(sendText("Hello", script));
    QString asReturns = script;
    asReturns.replace(u'\n', u'\r');  // each line break arrives as the return constant
    EXPECT_TRUE(sentText("Hello", asReturns));
    // The command names a relative path, so its file could land in the Messages folder or in the
    // test's working directory. Both are looked at.
    EXPECT_FALSE(QFile::exists(QDir(messages()).filePath("pwned")));
    EXPECT_FALSE(QFile::exists("pwned"));
}

TEST_F(MessagesSimulatorTest, ConfiguredOutcomes) {
    // The patterns differ in the three digits after +1555, so a number in the table below picks
    // its rule by them: +15552220001 falls under "+1555222*". The first case, +15550000001,
    // matches no rule and shows the plain outcome.
    handles({
        QJsonObject{{"match", "+1555111*"}, {"outcome", "notIMessage"}},
        QJsonObject{{"match", "+1555222*"}, {"outcome", "pending"}},
        QJsonObject{{"match", "+1555333*"}, {"outcome", "noParticipant"}},
        QJsonObject{{"match", "+1555444*"}, {"outcome", "timeout"}},
        QJsonObject{{"match", "+1555555*"}, {"outcome", "timeout"}, {"writeRow", true}},
        QJsonObject{{"match", "+1555666*"}, {"outcome", "notRunning"}},
        QJsonObject{{"match", "+1555777*"}, {"outcome", "notAllowed"}},
        QJsonObject{{"match", "+1555888*"}, {"outcome", "noRow"}},
    });
    // The script's answer and the row are separate expectations, because either can come without
    // the other: a timeout with writeRow reports -1712 and still leaves a sent row, while noRow
    // reports success and leaves none.
    struct Case {
        const char* handle;
        SendService service;
        std::optional<int> error;  // the script error, none when the send is taken
        bool row;
        bool sent;
        qint64 rowError;
    };
    const Case cases[] = {
        {"+15550000001", SendService::imessage, std::nullopt, true, true, 0},
        {"+15551110001", SendService::imessage, std::nullopt, true, false, 22},
        {"+15552220001", SendService::sms, std::nullopt, true, false, 0},
        {"+15553330001", SendService::imessage, -1728, false, false, 0},
        {"+15554440001", SendService::imessage, -1712, false, false, 0},
        {"+15555550001", SendService::imessage, -1712, true, true, 0},
        {"+15556660001", SendService::imessage, -600, false, false, 0},
        {"+15557770001", SendService::imessage, -1743, false, false, 0},
        {"+15558880001", SendService::imessage, std::nullopt, false, false, 0},
    };
    for (const Case& c : cases) {
        const auto sent = sendText("Rate locked", c.handle, c.service);
        EXPECT_EQ(sent.has_value(), !c.error) << c.handle;
        // error() may be read only when the send failed. A send that succeeded against expectation
        // was already reported by the line above.
        if (c.error && !sent) {
            EXPECT_EQ(sent.error().number, *c.error) << c.handle;
        }
        const auto found = sentText("Rate locked", c.handle);
        ASSERT_EQ(found.has_value(), c.row) << c.handle;
        // The remaining checks need a row, and the ASSERT has just shown that its absence was
        // expected.
        if (!found) continue;
        EXPECT_EQ(found->sent, c.sent) << c.handle;
        EXPECT_EQ(found->error, c.rowError) << c.handle;
        EXPECT_EQ(found->service, c.service) << c.handle;
    }
}

// On a clock the test sets, a row is dated by it and changes only as the test moves it on.
TEST_F(MessagesSimulatorTest, RowsChangeAsMessagesClockMovesOn) {
    const Instant sent = ManualClock::startOfTests();
    setMessagesClock(sent);
    // The rule's times are in seconds after the send: sent at 200 ms, delivered at 400 ms. The
    // clock stands still until it is set again, so neither can happen before the first look,
    // however slow the machine is.
    handles({QJsonObject{{"match", "*"}, {"sentAfter", 0.2}, {"deliveredAfter", 0.4}}});
    ASSERT_TRUE(sendText("Later", "+15550000001"));
    const auto row = [&] { return sentText("Later", "+15550000001"); };
    const auto first = row();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->date, sent);
    EXPECT_FALSE(first->sent);
    EXPECT_FALSE(first->delivered);

    // 300 ms lies between the two times, so exactly one of the changes is due. A settle process
    // makes it in its own time, hence the polling.
    setMessagesClock(sent + milliseconds(300));
    std::optional<ChatMessage> now;
    ASSERT_TRUE(runUntil([&] {
        now = row();
        return now && now->sent;
    }));
    EXPECT_FALSE(now->delivered) << "delivered only 400 ms after the send";

    // Exactly the due time: a change due at 400 ms must show at 400 ms, not only after it.
    setMessagesClock(sent + milliseconds(400));
    EXPECT_TRUE(runUntil([&] {
        now = row();
        return now && now->delivered;
    }));
    // The same guid and date show that the first row was changed in place and no second one was
    // written for the text.
    EXPECT_EQ(now->guid, first->guid);
    EXPECT_EQ(now->date, sent);
    EXPECT_EQ(reader()->deliveredGuids({first->guid}).value(), QSet<QString>{first->guid});
}

TEST_F(MessagesSimulatorTest, ARowWrittenLateAppearsAfterTheSendSucceededWithItsDueChanges) {
    // The first look below comes while no row has been written, so the database is made beforehand
    // for reader() to open.
    prepare();
    const Instant sent = ManualClock::startOfTests();
    setMessagesClock(sent);
    // Delivery is due at 1 s but the row is not written until 3 s, so the row has to be delivered
    // from the start.
    handles({QJsonObject{{"match", "*"}, {"rowAfter", 3}, {"deliveredAfter", 1}}});
    ASSERT_TRUE(sendText("Slow to write", "+15550000001"));
    const auto row = [&] { return sentText("Slow to write", "+15550000001"); };
    // One millisecond short of the three seconds. Absence cannot be polled for, so settle() comes
    // first and the row is then looked for once.
    setMessagesClock(sent + milliseconds(2999));
    settle();
    EXPECT_FALSE(row()) << "the script answered before the row exists";

    setMessagesClock(sent + seconds(3));
    std::optional<ChatMessage> first;
    EXPECT_TRUE(runUntil([&] {
        first = row();
        return first.has_value();
    }));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->sent);
    EXPECT_TRUE(first->delivered) << "what was due before the row was written shows at once";
    EXPECT_EQ(first->handles, QStringList{"+15550000001"});
    // The date is the time of writing, 3 s, and not the time of the send. Code that looks for a
    // row by date has to allow for that gap.
    EXPECT_EQ(first->date, sent + seconds(3));
}

// A settle process left waiting when its test ends, its temporary home removed, stops without
// writing anything: it never makes the home's folders or database again.
TEST_F(MessagesSimulatorTest, ASettleProcessNeverRecreatesARemovedHome) {
    for (const bool setClock : {false, true}) {
        SCOPED_TRACE(setClock ? "on a clock the test sets" : "on the system clock");
        // Held in an optional so that the folder can be removed in the middle of the test by
        // reset().
        std::optional<QTemporaryDir> other(std::in_place);
        const QString otherHome = other->path();
        const QString database = QDir(otherHome).filePath("Library/Messages/chat.db");
        {
            // Limited to the inner block: the settle process starts with this home, and the
            // fixture's home is back in place before the folder is removed.
            ScopedHome elsewhere(otherHome);
            QDir().mkpath(QDir(otherHome).filePath("Library/Messages"));
            // The new home has no configuration yet, so the round starts from an empty one and
            // takes over nothing from the round before.
            configured = {};
            if (setClock) setMessagesClock(ManualClock::startOfTests());
            // Shows sent a second later on the system clock, never on a clock nobody moves.
            handles({QJsonObject{{"match", "*"}, {"sentAfter", 1}}});
            ASSERT_TRUE(sendText("Going", "+15550000001"));
        }
        // The process must be seen waiting before its home goes. Otherwise the later wait for an
        // empty list could pass without any process having met the removed folder.
        ASSERT_TRUE(runUntil([&] { return !settling(database).empty(); }));
        other.reset();
        ASSERT_FALSE(QFileInfo::exists(otherHome));
        // The folder is checked again only once the process is gone, since a process still running
        // could create it after the check.
        EXPECT_TRUE(runUntil([&] { return settling(database).empty(); }));
        EXPECT_FALSE(QFileInfo::exists(otherHome));
    }
}

TEST_F(MessagesSimulatorTest, TakenTextsWhoseScriptNeverAnswersOrWhoseRunnerDies) {
    // "hang" writes the row unless writeRow is false, and "dies" writes it before the process is
    // killed. The three prefixes give each process below its own rule.
    handles({
        QJsonObject{{"match", "+1555888*"}, {"outcome", "hang"}},
        QJsonObject{{"match", "+1555999*"}, {"outcome", "hang"}, {"writeRow", false}},
        QJsonObject{{"match", "+1555777*"}, {"outcome", "dies"}},
    });
    // The three simulators run at the same time on one database, so it is made before they start.
    prepare();
    // Started together, so that the row of one shows how far the others have come.
    QProcess& hangsWithRow = startSend("Hung", "+15558880001");
    QProcess& hangsWithoutRow = startSend("Hung", "+15559990001");
    QProcess& dies = startSend("Died", "+15557770001");

    ASSERT_TRUE(dies.waitForFinished());
    EXPECT_EQ(dies.exitStatus(), QProcess::CrashExit);
    // For a process ended by a signal, QProcess on Unix gives the signal's number as the exit
    // code.
    EXPECT_EQ(dies.exitCode(), SIGKILL);
    EXPECT_TRUE(dies.readAllStandardError().isEmpty()) << "it never answered";
    const auto died = sentText("Died", "+15557770001");
    ASSERT_TRUE(died) << "Messages took the text before the runner died";
    EXPECT_TRUE(died->sent);

    std::optional<ChatMessage> hung;
    // This process never ends by itself, so its row is the only sign of how far it has come.
    ASSERT_TRUE(runUntil([&] {
        hung = sentText("Hung", "+15558880001");
        return hung.has_value();
    }));
    EXPECT_TRUE(hung->sent);
    EXPECT_FALSE(sentText("Hung", "+15559990001"));
    EXPECT_EQ(hangsWithRow.state(), QProcess::Running);
    EXPECT_EQ(hangsWithoutRow.state(), QProcess::Running);

    for (QProcess* hanging : {&hangsWithRow, &hangsWithoutRow}) {
        // terminate() sends SIGTERM. An ending reported as a crash means the signal stopped the
        // process, and the empty output below shows that no answer came first.
        hanging->terminate();
        ASSERT_TRUE(hanging->waitForFinished());
        EXPECT_EQ(hanging->exitStatus(), QProcess::CrashExit) << "it ended only when it was killed";
        EXPECT_TRUE(hanging->readAllStandardOutput().isEmpty());
    }

    const auto throughTheRunner = sendText("Died again", "+15557770002");
    EXPECT_FALSE(throughTheRunner) << "a runner killed before answering is a failed script";
}

// Messages keeps a national number in E.164 for the Mac's region, and the form it was given as
// the handle row's uncanonicalized id.
TEST_F(MessagesSimulatorTest, HandlesAreKeptAsMessagesKeepsThemForTheMacsRegion) {
    struct Case {
        const char* region;
        const char* given;
        const char* kept;
    };
    // The national zero gives way to the country code, as in 07700 900123 for GB, and a ten-digit
    // US number gains +1. An address and a short number stay as given, capitals included.
    const Case cases[] = {
        {"GB", "07700 900123", "+447700900123"},
        {"AU", "0412 345 678", "+61412345678"},
        {"US", "(555) 000-1212", "+15550001212"},
        {"US", "Kim@Example.com", "Kim@Example.com"},
        {"FR", "24273", "24273"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // The same region goes to the simulator here and to the lookup below. The words are the
        // same in all cases, so only the handle tells the rows apart.
        configure(with(configured, {{"region", c.region}}));
        ASSERT_TRUE(sendText("Hello from far away", c.given));
        const auto found = sentText("Hello from far away", c.given, QString::fromLatin1(c.region));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->handles, QStringList{QString::fromUtf8(c.kept)});
        EXPECT_TRUE(sentText("Hello from far away", c.kept, QString::fromLatin1(c.region)));
        // Found by the form it was given, also where that form means nothing else.
        EXPECT_TRUE(
            reader()->findSentText("Hello from far away", HandleForms(QString::fromUtf8(c.given))).value());
    }
}

TEST_F(MessagesSimulatorTest, PicturesAreSentByTheirFileName) {
    const QString staged = folder.filePath("Library/Messages/Attachments/Wickly/Q-77 house.jpg");
    // SetUp made only the Messages folder, and QFile does not create the folders above a file.
    QDir().mkpath(QFileInfo(staged).absolutePath());
    QFile picture(staged);
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("jpeg");
    // Closing flushes the bytes to disk before another process is asked to send the file.
    picture.close();

    ASSERT_TRUE(
        await(sender.sendPicture(QUrl::fromLocalFile(staged), "+15550000001", SendService::imessage)));
    const auto found = reader()->findSentPicture("Q-77 house.jpg", HandleForms("+15550000001")).value();
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->picture);
    EXPECT_TRUE(found->sent);

    // No file of this name was ever written, so the send has to come back as a script error
    // instead of a success.
    const auto missing = await(sender.sendPicture(QUrl::fromLocalFile(folder.filePath("gone.jpg")),
                                                  "+15550000001", SendService::imessage));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().number, -1700);
}

TEST_F(MessagesSimulatorTest, AccountsPermissionsAndTheAdministratorScript) {
    // Passes a complete object to configure(), so each of the three configurations in this test
    // replaces the one before: the accounts set here no longer apply after the next call.
    configure({{"accounts", QJsonObject{{"iMessage", 2}, {"SMS", 0}}},
               {"automationStatus", -1744},
               {"administrator", "cancel"}});
    auto run = [&](const QString& source) { return await(runner->run(source)); };
    const QString count =
        "tell application \"Messages\" to count (every account whose service type is %1 and enabled is true)";
    EXPECT_EQ(run(count.arg("iMessage")).value_or("?"), "2");
    EXPECT_EQ(run(count.arg("SMS")).value_or("?"), "0");
    const QString admin =
        R"(do shell script "pmset -a sleep 0 displaysleep 10 disksleep 0 womp 1 autorestart 1" with administrator privileges)";
    const auto refused = run(admin);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (MessagesError{-128, "User canceled."}));

    QProcess status;
    // The status is asked for by an argument, not by a script, and is printed even when it is an
    // error number.
    status.start(QStringLiteral(WICKLY_SIMULATOR), {"--automation-status"});
    ASSERT_TRUE(status.waitForFinished());
    EXPECT_EQ(status.readAllStandardOutput().trimmed(), "-1744");

    configure({{"administrator", "allow"}, {"accountCountError", -1719}});
    EXPECT_TRUE(run(admin));
    QFile log(QDir(messages()).filePath("wickly-messages-sim-admin.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Exactly one line, although the script ran twice: the run that was cancelled must not have
    // reached the log.
    EXPECT_EQ(log.readAll(), "pmset -a sleep 0 displaysleep 10 disksleep 0 womp 1 autorestart 1\n");
    EXPECT_EQ(run(count.arg("iMessage")).error().number, -1719);

    // With Messages not running, a query and a send fail alike, whether they go through the runner
    // or the sender.
    configure({{"running", false}});
    EXPECT_EQ(run(count.arg("iMessage")).error().number, -600);
    EXPECT_EQ(sendText("Hi", "+15550000001").error().number, -600);
}

TEST_F(MessagesSimulatorTest, PreparesAMacSignedInToMessages) {
    // Makes sure that the database found below comes from --prepare and not from SetUp.
    ASSERT_FALSE(QFile::exists(QDir(messages()).filePath("chat.db")));
    QProcess prepare;
    prepare.start(QStringLiteral(WICKLY_SIMULATOR), {"--prepare"});
    ASSERT_TRUE(prepare.waitForFinished());
    EXPECT_EQ(prepare.exitCode(), 0);
    EXPECT_TRUE(QDir(QDir(messages()).filePath("Attachments")).exists());
    const auto database = ChatDatabase::open(QDir(messages()).filePath("chat.db"));
    ASSERT_TRUE(database);
    // The fallback holds one message, so a failed read gives size 1 and cannot pass for an empty
    // database.
    EXPECT_EQ((*database)->messagesAfter(0, std::nullopt, 10).value_or(std::vector<ChatMessage>{{}}).size(),
              0u);
}

TEST_F(MessagesSimulatorTest, AnythingElseIsASyntaxError) {
    // Each script is close to one the simulator takes but differs in one respect: another
    // application, another command, a shell command without administrator privileges, an older
    // form of send, or a string that never ends.
    const QString scripts[] = {
        "tell application \"Finder\" to activate",
        "tell application \"Messages\" to quit",
        "do shell script \"ls\"",
        "tell application \"Messages\"\n    send \"x\" to buddy \"y\"\nend tell",
        "tell application \"Messages\"\n    set targetService to 1st account whose service type = iMessage\n"
        "    set targetBuddy to participant \"+1\" of targetService\n    send \"unterminated to "
        "targetBuddy\nend tell",
    };
    for (const QString& script : scripts) {
        const auto result = await(runner->run(script));
        ASSERT_FALSE(result) << script.toStdString();
        EXPECT_TRUE(result.error().number == -2741) << script.toStdString() << " " << result.error().number;
    }
    // A script the simulator does know still succeeds, so the failures above are not those of a
    // simulator that refuses everything.
    EXPECT_TRUE(await(runner->run("tell application \"Messages\" to activate")));
}

}  // namespace
