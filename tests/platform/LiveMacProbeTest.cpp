/*
 * Drives LiveMacProbe through real child processes: shell scripts under a temporary root stand in
 * for the system programs, and the Messages simulator takes the place of osascript. A test writes
 * its scripts and the simulator's configuration first, then awaits a probe's answers one call at a
 * time or through liveChecks, which combines them into a Checks value. Home, program root and
 * configuration share one temporary folder. The last test has no probe and sends the stay-awake
 * script through the runner directly.
 */
#include "EventLoop.h"
#include "ScopedHome.h"
#include "messages/MacChecks.h"
#include "messages/StayAwake.h"
#include "platform/LiveMacProbe.h"
#include "platform/OsascriptRunner.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace std::chrono;

namespace {

// System programs under a folder of the test's, the Messages simulator as osascript.
class LiveMacProbeTest : public testing::Test {
protected:
    // QFile does not create missing parent folders, so without these two configure() and program()
    // could not open their files.
    void SetUp() override {
        QDir().mkpath(folder.filePath("Library/Messages"));
        QDir().mkpath(folder.filePath("root/usr/bin"));
    }

    // A probe asked for /usr/bin/pmset finds the file written here as pmset. Writing the same name
    // again replaces the script.
    void program(const QString& name, const QString& script) {
        QFile file(folder.filePath("root/usr/bin/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + script + "\n").toUtf8());
        // Closed before it is run: this flushes the script, and Linux refuses to execute a file
        // still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Replaces the whole configuration, so a key left out of a later call is gone. The file is
    // flushed and closed on return, before the simulator next reads it.
    void configure(const QJsonObject& config) {
        QFile file(folder.filePath("Library/Messages/wickly-messages-sim.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(config).toJson());
    }

    LiveMacProbe probe(milliseconds bound = LiveMacProbe::commandBound) {
        return LiveMacProbe(scripts, QStringLiteral(WICKLY_SIMULATOR), bound, folder.filePath("root"));
    }

    // Declared before home, which takes its path, and destroyed after it, so the folder outlives
    // its use as the home.
    QTemporaryDir folder;
    ScopedHome home{folder.path()};
    std::shared_ptr<OsascriptRunner> scripts =
        std::make_shared<OsascriptRunner>(QStringLiteral(WICKLY_SIMULATOR));
};

TEST_F(LiveMacProbeTest, ChecksFromTheSimulatorAndTheSystemPrograms) {
    configure({{"accounts", QJsonObject{{"iMessage", 1}, {"SMS", 0}}}});
    program("pmset",
            "printf 'System-wide power settings:\\r\\nAC Power:\\r\\n sleep 0\\r\\n autorestart 1\\r\\n'");
    // The answer on standard output counts despite the exit status of 1, and the text on standard
    // error does not disturb it.
    program("fdesetup", "echo false; echo 'noise' >&2; exit 1");
    auto live = probe();
    const Checks checks = await(liveChecks(live, true));
    EXPECT_EQ(checks.messages.state, CheckResult::State::ok);
    EXPECT_EQ(checks.forwarding.state, CheckResult::State::needsYou);
    EXPECT_EQ(checks.awake.state, CheckResult::State::ok);
    EXPECT_EQ(checks.lid.state, CheckResult::State::ok);
    EXPECT_EQ(checks.filevault.state, CheckResult::State::ok);

    // One probe serves all four numbers while the file changes beneath it, so a status remembered
    // from an earlier call would fail here.
    for (const int status : {-1743, -1744, -600, 0}) {
        configure({{"automationStatus", status}});
        EXPECT_EQ(await(live.automationStatus()), status);
    }
    // A script error gives no count at all, which keeps it apart from a true count of zero.
    configure({{"accountCountError", -1719}});
    EXPECT_EQ(await(live.enabledAccountCount("iMessage")), std::nullopt);
}

// The live probe with a short bound for one program and the usual bound for everything else:
// a program that never exits meets the short bound, while the others run to their end however
// slowly this machine runs them.
class ShortBoundFor final : public MacProbe {
public:
    // Keeps references to both probes, so they must outlive this object.
    ShortBoundFor(QString path, MacProbe& shortBound, MacProbe& usual)
        : path_(std::move(path)), shortBound_(shortBound), usual_(usual) {}

    QCoro::Task<int> automationStatus() override { return usual_.automationStatus(); }
    QCoro::Task<std::optional<int>> enabledAccountCount(QString service) override {
        return usual_.enabledAccountCount(std::move(service));
    }
    QCoro::Task<std::optional<CommandOutput>> runCommand(QString path, QStringList arguments) override {
        // The comparison with path_ is finished before path is moved from, since C++17 evaluates
        // the called object ahead of its arguments.
        return (path == path_ ? shortBound_ : usual_).runCommand(std::move(path), std::move(arguments));
    }

private:
    QString path_;
    MacProbe& shortBound_;
    MacProbe& usual_;
};

// The pmset text is the same that earns ok in the first test, so the missing exit alone makes the
// difference. With exec, sleep replaces the shell and no second process is left holding the output
// pipe.
TEST_F(LiveMacProbeTest, AProgramThatNeverExitsCountsAsNotRun) {
    // What it wrote before it stopped answering is not taken for an answer.
    program("pmset",
            "printf 'System-wide power settings:\\r\\nAC Power:\\r\\n sleep 0\\r\\n autorestart 1\\r\\n'; "
            "exec sleep 600");
    program("fdesetup", "echo true");
    auto bounded = probe(milliseconds(300));
    auto usual = probe();
    ShortBoundFor live(QStringLiteral("/usr/bin/pmset"), bounded, usual);
    QElapsedTimer elapsed;
    elapsed.start();
    const Checks checks = await(liveChecks(live, true));
    // A safety net, not a timing check: ended at its own bound, not at the usual 30 seconds.
    EXPECT_LT(elapsed.elapsed(), 20'000);
    // Both results rest on pmset's output, so both become unknown, while fdesetup's answer still
    // counts.
    EXPECT_EQ(checks.awake, (CheckResult{CheckResult::State::unknown, std::nullopt}));
    EXPECT_EQ(checks.lid, (CheckResult{CheckResult::State::unknown, std::nullopt}));
    EXPECT_EQ(checks.filevault.state, CheckResult::State::needsYou);
}

TEST_F(LiveMacProbeTest, MissingProgramsAndOutputThatIsNotText) {
    // Octal 377 is the byte 0xFF, which UTF-8 never contains. The run still counts, with empty
    // output, unlike the missing pmset, which gives nullopt.
    program("fdesetup", "printf 'tr\\377ue'");
    auto live = probe();
    EXPECT_EQ(await(live.runCommand("/usr/bin/pmset", {"-g", "custom"})), std::nullopt);
    const auto garbled = await(live.runCommand("/usr/bin/fdesetup", {"isactive"}));
    ASSERT_TRUE(garbled);
    EXPECT_EQ(garbled->output, "");
}

TEST_F(LiveMacProbeTest, OutputIsReadUpToItsCapAndAProgramWritingPastItCountsAsNotRun) {
    // 1048576 bytes is 1024 * 1024, exactly the cap, and is returned whole; the one byte more from
    // fdesetup below loses the entire output.
    program("pmset", "head -c 1048576 /dev/zero | tr '\\0' x");
    program("fdesetup", "head -c 1048577 /dev/zero | tr '\\0' x");
    program("osascript", "exec yes");
    auto live = probe();
    const auto atTheCap = await(live.runCommand("/usr/bin/pmset", {"-g", "custom"}));
    ASSERT_TRUE(atTheCap);
    EXPECT_EQ(atTheCap->output, QString(1024 * 1024, u'x'));
    EXPECT_EQ(await(live.runCommand("/usr/bin/fdesetup", {"isactive"})), std::nullopt);
    // Endless output ends the run at the cap, well before the 30-second bound.
    EXPECT_EQ(await(LiveMacProbe(scripts, folder.filePath("root/usr/bin/osascript")).automationStatus()), -1);
}

TEST_F(LiveMacProbeTest, TheStayAwakeScriptReachesMessagesAndARefusalComesBack) {
    EXPECT_EQ(stayAwakeScript(),
              "do shell script \"pmset -a sleep 0 displaysleep 10 disksleep 0 womp 1 autorestart 1\" with "
              "administrator privileges");
    configure({{"administrator", "allow"}});
    EXPECT_TRUE(await(stayAwake(*scripts)));
    QFile log(folder.filePath("Library/Messages/wickly-messages-sim-admin.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "pmset -a sleep 0 displaysleep 10 disksleep 0 womp 1 autorestart 1\n");

    // A refusal comes back as the script's own error number and message, not as a bare failure.
    configure({{"administrator", "cancel"}});
    const auto refused = await(stayAwake(*scripts));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (StayAwakeError{-128, "User canceled."}));
}

}  // namespace
