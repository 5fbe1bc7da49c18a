/*
 * Checks how OsascriptRunner turns the ways a script program can end into an answer or a
 * MessagesError, and which program and time limit it takes by default. Small shell scripts written
 * into temporary folders take the place of osascript. They read their standard input to the end
 * before they act, so by then the script has been handed over. Runs are awaited one by one, or
 * started together through QCoro::connect where their order or overlap matters. Tests that change
 * environment variables put the old values back for the tests that follow.
 */
#include "EventLoop.h"
#include "platform/OsascriptRunner.h"
#include "platform/TestSwitch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <optional>

using namespace std::chrono;

namespace {

// Writes an executable shell script named `name` into `folder` and answers its path.
QString standIn(const QTemporaryDir& folder, const QString& name, const QString& body) {
    // Answers an empty path if the file cannot be opened. An existing file of the same name is
    // overwritten, which lets a loop use one name for all its cases.
    const QString path = folder.filePath(name);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) return {};
    script.write((QStringLiteral("#!/bin/sh\n") + body).toUtf8());
    // Must be closed before it is run: Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(OsascriptRunner, ReadsOsascriptsErrorLines) {
    struct Case {
        const char* standardError;
        MessagesError expected;
    };
    // The position and the kind of error are cut from the front and the number in brackets from
    // the end, so "1:2: execution error: (-600)" leaves -600 and no words. Without a number the
    // error is 0, and text of no known form is kept whole as the message.
    const Case cases[] = {
        {"12:140: execution error: Messages got an error: Can’t get participant \"x\". (-1728)\n",
         {-1728, "Messages got an error: Can’t get participant \"x\"."}},
        {"0:5: syntax error: Expected end of line but found identifier. (-2741)",
         {-2741, "Expected end of line but found identifier."}},
        {"warning: something\n33:40: execution error: Messages got an error: AppleEvent timed out. (-1712)\n",
         {-1712, "Messages got an error: AppleEvent timed out."}},
        {"1:2: execution error: No number here.", {0, "No number here."}},
        {"1:2: execution error: (-600)", {-600, ""}},
        {"", {0, ""}},
        {"Segmentation fault", {0, "Segmentation fault"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsascriptRunner::parseError(c.standardError), c.expected) << c.standardError;
}

// The output cap lets a line of a mebibyte through; reading it must not take time that grows
// with the square of a run of blanks in it.
TEST(OsascriptRunner, ReadsAnErrorLineWithAMebibyteOfBlanksInOnePass) {
    // The letters at both ends keep the blanks inside the message, where trimming cannot remove
    // them. There are 1,048,576 of them, so work that grows with the square would take around 2^40
    // steps and the test would seem to hang.
    const QString words = u'a' + QString(1024 * 1024, u' ') + u'b';
    const MessagesError expected{-1728, words};
    EXPECT_EQ(OsascriptRunner::parseError(QStringLiteral("1:2: execution error: ") + words +
                                          QStringLiteral(" (-1728)")),
              expected);
}

TEST(OsascriptRunner, AProgramThatCannotStartIsAMessagesError) {
    OsascriptRunner runner(QStringLiteral("/nonexistent/osascript"));
    const auto result = await(runner.run(QStringLiteral("tell application \"Messages\" to activate")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().number, 0);
    // Only the beginning is compared, as the rest of the message may depend on the system.
    EXPECT_TRUE(result.error().message.startsWith("The script runner couldn't start"));
}

TEST(OsascriptRunner, ScriptsNeverOverlap) {
    // A stand-in osascript that notes when each run begins and ends.
    QTemporaryDir folder;
    const QString log = folder.filePath("runs.log");
    const QString program = folder.filePath("osascript");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The short sleep between the two notes leaves time for a second run to write its "begin" in
    // between, if runs could overlap. Both notes are appended, so the log keeps the order across
    // processes.
    script.write(
        QStringLiteral(
            "#!/bin/sh\necho begin >> '%1'\ncat > /dev/null\nsleep 0.05\necho end >> '%1'\necho done\n")
            .arg(log)
            .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    OsascriptRunner runner(program);
    int finished = 0;
    for (int i = 0; i < 4; ++i) {
        // Starts all four runs without waiting for any, so the runner itself has to queue them.
        // `script` serves only as the context object and lives until the test ends.
        QCoro::connect(runner.run(QStringLiteral("x")), &script,
                       [&](const Result<QString, MessagesError>& result) {
                           EXPECT_EQ(result.value_or(QString()), "done");
                           ++finished;
                       });
    }
    EXPECT_TRUE(runUntil([&] { return finished == 4; }));
    QFile runs(log);
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    // Strict alternation is the proof: two runs at once would put two "begin" lines next to each
    // other.
    EXPECT_EQ(runs.readAll(), "begin\nend\nbegin\nend\nbegin\nend\nbegin\nend\n");
}

TEST(OsascriptRunner, EachWayARunnerEndsHasItsAnswer) {
    struct Case {
        const char* name;
        const char* body;
        MessagesError expected;
    };
    // -1712: the script was handed over and no answer came, so Messages may have taken it.
    const Case cases[] = {
        {"killed after reading the script",
         "cat > /dev/null\nkill -KILL $$\n",
         {-1712, "The script runner stopped before it answered."}},
        {"ended by SIGTERM",
         "cat > /dev/null\nkill -TERM $$\n",
         {-1712, "The script runner stopped before it answered."}},
        {"writing past the output cap",
         "cat > /dev/null\nhead -c 1048577 /dev/zero\n",
         {-1712, "The script runner wrote more than Wickly reads, and was stopped."}},
        {"writing past the cap on standard error",
         "cat > /dev/null\nexec yes >&2\n",
         {-1712, "The script runner wrote more than Wickly reads, and was stopped."}},
        {"an error line and status 1",
         "cat > /dev/null\necho '1:9: execution error: Messages got an error: Nope. (-1728)' >&2\nexit 1\n",
         {-1728, "Messages got an error: Nope."}},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        OsascriptRunner runner(standIn(folder, QStringLiteral("osascript"), QString::fromUtf8(c.body)));
        const auto result = await(runner.run(QStringLiteral("x")));
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
    }
}

TEST(OsascriptRunner, AScriptPastItsTimeLimitIsStoppedAndTheNextOneRuns) {
    QTemporaryDir folder;
    const QString pidFile = folder.filePath("hung.pid");
    // The shell notes its process id and then becomes `sleep` through exec, which keeps the id.
    // The number in the file is therefore that of the process the runner has to stop.
    OsascriptRunner hung(
        standIn(folder, QStringLiteral("hung"),
                QStringLiteral("echo $$ > '%1'\ncat > /dev/null\nexec sleep 600\n").arg(pidFile)),
        milliseconds(300));
    OsascriptRunner quick(
        standIn(folder, QStringLiteral("quick"), QStringLiteral("cat > /dev/null\necho done\n")));

    // Should the limit fail, the stand-in must not outlive the test.
    struct KillLeftOver {
        QString pidFile;
        // A missing or empty file gives 0 and nothing is signalled. The check for a positive
        // number matters, because kill() with 0 would reach the test's own process group.
        ~KillLeftOver() {
            QFile pid(pidFile);
            const pid_t left = pid.open(QIODevice::ReadOnly) ? pid.readAll().trimmed().toInt() : 0;
            if (left > 0) ::kill(left, SIGKILL);
        }
    } killLeftOver{pidFile};

    QObject context;
    std::optional<Result<QString, MessagesError>> hungResult;
    std::optional<Result<QString, MessagesError>> quickResult;
    // Both runs are started before either is awaited, so the second one is asked for while the
    // first still hangs.
    QCoro::connect(hung.run(QStringLiteral("x")), &context, [&](const auto& result) { hungResult = result; });
    QCoro::connect(quick.run(QStringLiteral("y")), &context,
                   [&](const auto& result) { quickResult = result; });
    // Ten seconds is far more than the 300 ms limit and far less than the 600 s sleep, so a limit
    // that does not work fails here.
    ASSERT_TRUE(runUntil([&] { return hungResult && quickResult; }, seconds(10)));

    ASSERT_FALSE(*hungResult);
    EXPECT_EQ(hungResult->error(),
              (MessagesError{-1712, "The script ran past its time limit and was stopped."}));
    EXPECT_EQ(quickResult->value_or(QString()), "done");

    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const pid_t hungPid = pid.readAll().trimmed().toInt();
    ASSERT_GT(hungPid, 0);
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH below means it is
    // gone and has been reaped, since a zombie would still be found.
    EXPECT_EQ(::kill(hungPid, 0), -1) << "the stopped script is no longer running";
    EXPECT_EQ(errno, ESRCH);
    // Once the process is gone its id can be given to another one, so the clean-up is disarmed by
    // taking away its path.
    killLeftOver.pidFile.clear();
}

TEST(OsascriptRunner, TheTimeLimitSwitchTakesOnlyAPositiveWholeNumberOfSeconds) {
    const QByteArray name = "WICKLY_SCRIPT_TIME_LIMIT";
    // An optional keeps a variable that was not set apart from one set to nothing, so the end of
    // the test can restore either state.
    const std::optional<QByteArray> saved =
        qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    // nullptr stands for an unset variable. Only "5" is taken; zero, a negative number and a word
    // fall back to 120 seconds.
    const std::pair<const char*, milliseconds> cases[] = {
        {nullptr, seconds(120)}, {"5", seconds(5)},   {"0", seconds(120)},
        {"-3", seconds(120)},    {"x", seconds(120)},
    };
    for (const auto& [value, expected] : cases) {
        if (value) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
        EXPECT_EQ(OsascriptRunner::defaultTimeLimit(), expected) << (value ? value : "unset");
    }
    if (saved) {
        qputenv(name, *saved);
    } else {
        qunsetenv(name);
    }
}

// Whoever can set a Mac user's environment cannot choose the program that runs Wickly's
// scripts, nor how long one may run: the Mac build takes no test switch.
TEST(OsascriptRunner, TheMacBuildTakesNoTestSwitch) {
    const std::pair<QByteArray, QByteArray> switches[] = {{"WICKLY_OSASCRIPT", "/tmp/not-osascript"},
                                                          {"WICKLY_SCRIPT_TIME_LIMIT", "5"},
                                                          {"WICKLY_PHONE_REGION", "GB"}};
    // Runs parallel to `switches`: the value at an index belongs to the switch at that index,
    // which the restoring loop relies on.
    std::vector<std::optional<QByteArray>> saved;
    for (const auto& [name, value] : switches) {
        saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, value);
    }
    // The platform is a template argument, so the Mac's choice can be checked in a Linux build
    // while the variables are really set.
    EXPECT_EQ(OsascriptRunner::defaultProgram<true>(), "/usr/bin/osascript");
    EXPECT_EQ(OsascriptRunner::defaultTimeLimit<true>(), seconds(120));
    for (const auto& [name, value] : switches)
        EXPECT_EQ(testSwitch<true>(name.constData()), QString()) << name.constData();
    // The same switches steer the Linux build, which the tests and the simulator need.
    EXPECT_EQ(OsascriptRunner::defaultProgram<false>(), "/tmp/not-osascript");
    EXPECT_EQ(OsascriptRunner::defaultTimeLimit<false>(), seconds(5));
    for (std::size_t index = 0; index < saved.size(); ++index) {
        if (saved[index]) {
            qputenv(switches[index].first, *saved[index]);
        } else {
            qunsetenv(switches[index].first);
        }
    }
}

}  // namespace
