// The program's helper mode against a real Secret Service: runs inside scripts/with-keyring, a
// private D-Bus session with an unlocked keyring in a temporary home.
#include "EventLoop.h"
#include "identity/HelperTokenStore.h"
#include "identity/KeychainTokenStore.h"

#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Exit codes on Unix run from 0 to 255, so the -1 of a default HelperRun can only mean that the
// helper did not start, ran out of time or did not exit normally.
struct HelperRun {
    int status = -1;
    QByteArray output;
    QByteArray errorOutput;
};

HelperRun runHelper(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess helper;
    helper.start(QStringLiteral(WICKLY_EXECUTABLE), arguments);
    if (!helper.waitForStarted()) return {};
    helper.write(input);
    // Closing the channel gives the helper end of file once the input is written. A helper that
    // reads to the end would otherwise wait until the timeout below.
    helper.closeWriteChannel();
    // The exit status is asked before the exit code, because the code means nothing after a crash.
    if (!helper.waitForFinished(60'000) || helper.exitStatus() != QProcess::NormalExit) return {};
    return {helper.exitCode(), helper.readAllStandardOutput(), helper.readAllStandardError()};
}

TEST(TokenStoreHelper, KeepsTheTokenInTheItemTheKeychainStoreReads) {
    HelperTokenStore store(QStringLiteral(WICKLY_EXECUTABLE));
    KeychainTokenStore keychain;  // the application's own item, reached from this process
    // Both stores reach one item, so a token left there by an earlier test would break the two
    // empty reads below.
    await(store.remove());
    EXPECT_EQ(await(store.read()), std::nullopt);
    EXPECT_EQ(await(keychain.read()), std::nullopt);

    // Each token would be changed by some careless step on the way: a trimmed line end, trimmed
    // blanks, a wrong text encoding, or input taken for arguments.
    const QString tokens[] = {
        QStringLiteral("first-token"),           QStringLiteral("two\nlines\n"),
        QStringLiteral("  blanks\tand a tab  "), QStringLiteral("ünïcødé ✓ 🔑"),
        QStringLiteral("--token-store read"),
    };
    for (const QString& token : tokens) {
        SCOPED_TRACE(token.toStdString());
        EXPECT_TRUE(await(store.save(token)));
        EXPECT_EQ(await(store.read()), token);
        EXPECT_EQ(await(keychain.read()), token);
    }
    // The other direction: what this process writes, the helper has to read. Without a successful
    // save the next line would only compare the last token of the loop.
    ASSERT_TRUE(await(keychain.save(QStringLiteral("saved-in-process"))));
    EXPECT_EQ(await(store.read()), "saved-in-process");

    await(store.remove());
    EXPECT_EQ(await(store.read()), std::nullopt);
    EXPECT_EQ(await(keychain.read()), std::nullopt);
    await(store.remove());  // removing what is not there is no failure
}

TEST(TokenStoreHelper, AnswersEachCallWithItsStatusAndTheTokenAlone) {
    struct Case {
        const char* name;
        QStringList arguments;
        QByteArray input;
        HelperTokenStore::Status status;
        QByteArray output;
    };
    // The rows run in order and build on each other. The first remove empties the item, save fills
    // it for read, and the three failing calls run while the token is still stored, so their empty
    // output shows that they do not print it. Only then is it removed again.
    const Case cases[] = {
        {"remove", {"--token-store", "remove"}, "", HelperTokenStore::Status::done, ""},
        {"read without a token", {"--token-store", "read"}, "", HelperTokenStore::Status::noToken, ""},
        {"save", {"--token-store", "save"}, "direct\ntoken\n", HelperTokenStore::Status::done, ""},
        {"read", {"--token-store", "read"}, "", HelperTokenStore::Status::done, "direct\ntoken\n"},
        {"an unknown call", {"--token-store", "list"}, "", HelperTokenStore::Status::failed, ""},
        {"no call", {"--token-store"}, "", HelperTokenStore::Status::failed, ""},
        {"two calls", {"--token-store", "read", "remove"}, "", HelperTokenStore::Status::failed, ""},
        {"remove again", {"--token-store", "remove"}, "", HelperTokenStore::Status::done, ""},
        {"read after it", {"--token-store", "read"}, "", HelperTokenStore::Status::noToken, ""},
    };
    for (const Case& call : cases) {
        SCOPED_TRACE(call.name);
        const HelperRun ran = runHelper(call.arguments, call.input);
        EXPECT_EQ(ran.status, int(call.status));
        EXPECT_EQ(ran.output, call.output);
        // "direct" is how the saved token begins, so no row may carry it into the error output,
        // where logs could pick it up.
        EXPECT_FALSE(ran.errorOutput.contains("direct")) << ran.errorOutput.toStdString();
    }
}

// The helper started through a stand-in that records its arguments and environment first: the
// token is in neither, nor in any file of the user's.
TEST(TokenStoreHelper, TheTokenTravelsOnlyOverThePipes) {
    QTemporaryDir folder;
    const QString standIn = folder.filePath("wickly");
    QFile script(standIn);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // arg() fills only %1 to %3 and leaves printf's %s alone. The quoted "$@" keeps each argument
    // whole, on its own line, and >> adds the second run below the first. exec puts the helper in
    // the shell's place, so it inherits the pipes and its exit code reaches the store.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\nenv >> '%2'\nexec '%3' \"$@\"\n")
                     .arg(folder.filePath("arguments"), folder.filePath("environment"), WICKLY_EXECUTABLE)
                     .toUtf8());
    // Closing writes out the buffered text, and Linux refuses to run a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString token = QStringLiteral("pipes-only-5f0c2e9a");
    HelperTokenStore store(standIn);
    ASSERT_TRUE(await(store.save(token)));
    EXPECT_EQ(await(store.read()), token);

    // A file that cannot be opened reads as empty, which would also pass a check that the token is
    // absent. That is why something expected is looked for as well.
    const auto contents = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_EQ(contents(folder.filePath("arguments")), "--token-store\nsave\n--token-store\nread\n");
    const QByteArray environment = contents(folder.filePath("environment"));
    // Shows that the environment really was recorded before the next line relies on the token not
    // being in it.
    EXPECT_TRUE(environment.contains("DBUS_SESSION_BUS_ADDRESS="));
    EXPECT_FALSE(environment.contains(token.toUtf8()));
    int filesRead = 0;  // the keyring's own among them
    // QDir::Hidden takes the walk into dot folders too. It has to run before the final remove,
    // while the token is still stored.
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_FALSE(contents(path).contains(token.toUtf8())) << path.toStdString();
        ++filesRead;
    }
    EXPECT_GT(filesRead, 0);
    await(store.remove());
}

}  // namespace
