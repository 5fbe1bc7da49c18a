#include "EventLoop.h"
#include "platform/OsascriptRunner.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(OsascriptRunner, ReadsOsascriptsErrorLines) {
    struct Case {
        const char* standardError;
        MessagesError expected;
    };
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

TEST(OsascriptRunner, AProgramThatCannotStartIsAMessagesError) {
    OsascriptRunner runner(QStringLiteral("/nonexistent/osascript"));
    const auto result = await(runner.run(QStringLiteral("tell application \"Messages\" to activate")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().number, 0);
    EXPECT_TRUE(result.error().message.startsWith("The script runner couldn't start"));
}

TEST(OsascriptRunner, ScriptsNeverOverlap) {
    // A stand-in osascript that notes when each run begins and ends.
    QTemporaryDir folder;
    const QString log = folder.filePath("runs.log");
    const QString program = folder.filePath("osascript");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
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
        QCoro::connect(runner.run(QStringLiteral("x")), &script,
                       [&](const Result<QString, MessagesError>& result) {
                           EXPECT_EQ(result.value_or(QString()), "done");
                           ++finished;
                       });
    }
    EXPECT_TRUE(runUntil([&] { return finished == 4; }));
    QFile runs(log);
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    EXPECT_EQ(runs.readAll(), "begin\nend\nbegin\nend\nbegin\nend\nbegin\nend\n");
}

}  // namespace
