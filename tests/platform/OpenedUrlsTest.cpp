/*
 * Checks how claims on one folder settle which instance runs, and how the others pass their URLs
 * to it. Some tests put two OpenedUrls objects on the same temporary folder within one process;
 * the tests that need a killed or a racing instance start the probe program instead. Results come
 * back as signals, so a test turns the event loop with runUntil before it compares. The
 * parameterised test goes below claim and writes raw bytes to the socket, which shows what the
 * running side accepts.
 */
#include "EventLoop.h"
#include "TestFiles.h"
#include "platform/OpenedUrls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace std::chrono;

namespace {

using Role = OpenedUrls::Role;

TEST(OpenedUrls, ASecondInstanceHandsItsUrlsToTheFirst) {
    QTemporaryDir folder;
    OpenedUrls first(folder.path());
    ASSERT_EQ(first.claim({"quillomac://connected?code=x"}, 0ms), Role::running);
    std::vector<QUrl> received;
    QObject::connect(&first, &OpenedUrls::opened, [&](const QUrl& url) { received.push_back(url); });
    int reopened = 0;
    QObject::connect(&first, &OpenedUrls::reopened, [&] { ++reopened; });

    OpenedUrls second(folder.path());
    // Three arguments go in and two URLs come out: "not a url" is dropped without spoiling the
    // hand-over, the order is kept, and %20 stays encoded.
    EXPECT_EQ(
        second.claim({"quillomac://connected?code=one%20time", "not a url", "quillomac://connected?code=2"},
                     0ms),
        Role::handedOver);
    EXPECT_TRUE(runUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<QUrl>{QUrl("quillomac://connected?code=one%20time"),
                                           QUrl("quillomac://connected?code=2")}));

    // Started again without a URL: the running one is asked to show itself.
    EXPECT_EQ(second.claim({}, 0ms), Role::handedOver);
    EXPECT_TRUE(runUntil([&] { return reopened == 1; }));
    // The show request must not add a URL, so the count is still the two from the first hand-over.
    EXPECT_EQ(received.size(), 2u);
}

TEST(OpenedUrls, ALoginItemStartedWhileOneRunsAsksItForNothing) {
    QTemporaryDir folder;
    OpenedUrls first(folder.path());
    ASSERT_EQ(first.claimAsLoginItem(0ms), Role::running);  // the place was free
    std::vector<QUrl> received;
    QObject::connect(&first, &OpenedUrls::opened, [&](const QUrl& url) { received.push_back(url); });
    int reopened = 0;
    QObject::connect(&first, &OpenedUrls::reopened, [&] { ++reopened; });

    OpenedUrls second(folder.path());
    EXPECT_EQ(second.claimAsLoginItem(0ms), Role::handedOver);
    // What is handed over arrives in order: a show request sent before the URL would be in.
    ASSERT_EQ(second.claim({"quillomac://connected?code=after"}, 0ms), Role::handedOver);
    EXPECT_TRUE(runUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(reopened, 0);
}

TEST(OpenedUrls, ThePlaceOfAnInstanceThatDiedIsTakenOver) {
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the child gets this folder; the environment of the test process stays as it is.
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    QProcess killed;
    killed.setProcessEnvironment(environment);
    // The "1" makes the probe wait for one URL after it has won, so it is still running, and still
    // holds the place, when it is killed.
    killed.start(WICKLY_SINGLE_INSTANCE_PROBE, {"quillomac://connected?code=k", "1"});
    ASSERT_TRUE(killed.waitForReadyRead(10'000));
    // Reading "running" first proves that the claim was complete before the kill.
    ASSERT_EQ(killed.readLine().trimmed(), "running");
    // On Unix this sends SIGKILL, so no destructor runs and the lock and socket files stay behind.
    // The two checks on them matter: without leftovers, the last claim would merely show that an
    // empty folder can be claimed.
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(10'000));
    ASSERT_TRUE(QFile::exists(runtime.filePath("wickly.lock")));
    ASSERT_TRUE(QFile::exists(runtime.filePath("wickly.socket")));

    OpenedUrls next(runtime.path());
    EXPECT_EQ(next.claim({"quillomac://connected?code=n"}, 2s), Role::running);
}

TEST(OpenedUrls, TheFolderIsOneOnlyThisUserCanReach) {
    QTemporaryDir home;
    const QString runtime = home.filePath("run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Proves that the override took hold. If it had not, the chmod further down would change the
    // user's real data folder.
    ASSERT_TRUE(data.startsWith(home.filePath("data")));

    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    EXPECT_EQ(OpenedUrls::privateFolder(), runtime);

    // A runtime folder others may enter is passed over, as is a missing one; the data folder is
    // made private, never a folder in /tmp.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0755), 0);
    EXPECT_EQ(OpenedUrls::privateFolder(), data);
    EXPECT_EQ(fileModeOf(data), 0700);
    // The rejected runtime folder keeps its mode: privateFolder passes it over and does not
    // tighten it.
    EXPECT_EQ(fileModeOf(runtime), 0755);
    qunsetenv("XDG_RUNTIME_DIR");
    // The data folder exists by now, so widening it to 0755 checks that a folder already there is
    // made private too, not just one newly created.
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0755), 0);
    EXPECT_EQ(OpenedUrls::privateFolder(), data);
    EXPECT_EQ(fileModeOf(data), 0700);
    qunsetenv("XDG_DATA_HOME");
}

// What one hand-over connection sends, and whether it reaches the running instance.
struct HandOver {
    const char* name;
    // Sent as they stand; a newline ends a URL, so a case without one tests an unfinished message.
    QByteArray bytes;
    // Empty when nothing of what was sent may come through.
    std::vector<QUrl> delivered;
    bool endsOpen = false;  // the sender keeps the connection open after writing
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HandOver. Without it a failure would print the raw bytes of the struct.
void PrintTo(const HandOver& handOver, std::ostream* out) {
    *out << handOver.name;
}

class OpenedUrlsHandOverTest : public testing::TestWithParam<HandOver> {};

// The text before the filler is 27 bytes long, so the whole is exactly maxUrlBytes; with a limit
// of 8192, that is 27 + 8165. It has to be defined above handOvers, which copies it during static
// initialisation, and that runs in order of definition within a file.
const QByteArray longestUrl = "quillomac://connected?code=" + QByteArray(OpenedUrls::maxUrlBytes - 27, 'a');

TEST_P(OpenedUrlsHandOverTest, OnlyOneWholeUrlOfAtMost8KiBArrivesPerConnection) {
    QTemporaryDir folder;
    // The 200 ms are how long a connection may stay without a whole message. They must stay well
    // below the 5 s wait further down, as the cases that end open rely on this limit to be
    // disconnected.
    OpenedUrls running(folder.path(), 200ms);
    ASSERT_EQ(running.claim({}, 0ms), Role::running);
    std::vector<QUrl> received;
    QObject::connect(&running, &OpenedUrls::opened, [&](const QUrl& url) { received.push_back(url); });

    QLocalSocket sender;
    sender.connectToServer(running.socketPath());
    ASSERT_TRUE(sender.waitForConnected(2000));
    sender.write(GetParam().bytes);
    sender.flush();
    // Bytes still waiting are written before the socket closes. With endsOpen the sender does
    // nothing more, so the disconnect awaited next can come only from the running side.
    if (!GetParam().endsOpen) sender.disconnectFromServer();
    // The running instance ends every connection: after its one message, or when the limit
    // passes without one.
    EXPECT_TRUE(runUntil([&] { return sender.state() == QLocalSocket::UnconnectedState; }, 5s));
    // The condition never holds, so this just turns the loop for 50 ms. A second or late URL, as
    // in TwoUrls, would then still land in received and fail the comparison.
    runUntil([] { return false; }, 50ms);
    EXPECT_EQ(received, GetParam().delivered);
}

// The first two cases sit on either side of the limit: maxUrlBytes before the newline are
// delivered, one byte more and nothing is. CutOff and NeverEnded send the same unfinished URL,
// once with the connection closed and once with it left open, and neither may be delivered.
const HandOver handOvers[] = {
    {"TheLongestUrl", longestUrl + '\n', {QUrl(QString::fromLatin1(longestUrl))}},
    {"OneByteTooLong", longestUrl + "a\n", {}},
    {"TooLongWithoutAnEnd", QByteArray(64 * 1024, 'a'), {}, true},
    {"TwoUrls",
     "quillomac://connected?code=1\nquillomac://connected?code=2\n",
     {QUrl("quillomac://connected?code=1")}},
    {"CutOff", "quillomac://connected?code=1", {}},
    {"NeverEnded", "quillomac://connected?code=1", {}, true},
    {"Silent", "", {}, true},
};

INSTANTIATE_TEST_SUITE_P(OpenedUrls, OpenedUrlsHandOverTest, testing::ValuesIn(handOvers),
                         [](const testing::TestParamInfo<HandOver>& info) {
                             // googletest takes these as test names, so they must be distinct and
                             // made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// Two wicklys started together, again and again: exactly one runs, and it receives the other's URL.
TEST(OpenedUrls, OfTwoStartedAtOnceExactlyOneRunsAndGetsTheOthersUrl) {
    QTemporaryDir home;
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps whatever the probes derive from HOME out of the user's real home folder.
    environment.insert("HOME", home.path());
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const QStringList urls = {QString("quillomac://connected?code=a%1").arg(round),
                                  QString("quillomac://connected?code=b%1").arg(round)};
        QProcess instances[2];
        for (int i = 0; i < 2; ++i) {
            instances[i].setProcessEnvironment(environment);
            // Each probe expects one URL, so the winner quits as soon as the loser's has arrived
            // instead of waiting out its five seconds.
            instances[i].start(WICKLY_SINGLE_INSTANCE_PROBE, {urls[i], "1"});
        }
        QStringList outputs;
        for (QProcess& instance : instances) {
            ASSERT_TRUE(instance.waitForFinished(10'000));
            EXPECT_EQ(instance.exitCode(), 0);
            outputs.append(QString::fromUtf8(instance.readAllStandardOutput()).trimmed());
        }
        // A wrong outcome fails whichever index is picked: if both ran, winner is 0 and outputs[1]
        // is not "handed"; if both handed over, winner is 1 and outputs[1] is not "running".
        const int winner = outputs[0] == "handed" ? 1 : 0;
        EXPECT_EQ(outputs[1 - winner], "handed") << outputs.join(" | ").toStdString();
        EXPECT_EQ(outputs[winner], "running\nopened " + urls[1 - winner])
            << outputs.join(" | ").toStdString();
    }
}

}  // namespace
