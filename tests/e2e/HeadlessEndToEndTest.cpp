#include "EventLoop.h"
#include "FakeQuilloPeer.h"
#include "WireSamples.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace std::chrono;

namespace {

mode_t modeOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

// Each of the folder's own files, and the folder, are for their owner alone.
void expectPrivate(const QString& folder) {
    SCOPED_TRACE(folder.toStdString());
    EXPECT_EQ(modeOf(folder), 0700u);
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& file : files)
        EXPECT_EQ(modeOf(QDir(folder).filePath(file)) & 077, 0u) << file.toStdString();
}

// `wickly --headless`, a signed-out Mac in a fresh home, pairs through the real callback URL
// handed over by a second wickly, keeps its token in the keyring and starts ticking.
TEST(HeadlessEndToEnd, SignsInThroughTheCallbackAndStartsTicking) {
    QTemporaryDir home;
    FakeQuilloPeer peer;
    peer.answer("/api/mac/connect", FakeQuilloPeer::data({{"token", "headless-token"}, {"deviceId", "D1"}}));
    peer.answer("/api/mac/check-in",
                FakeQuilloPeer::data(with(plainCheckInAnswer(), {{"windowCode", "W7"}})));

    QSettings(home.filePath("config/Quillo/Wickly.conf"), QSettings::IniFormat)
        .setValue("QuilloServer", peer.base().toString());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    // A staging folder and a picture left open by a past run under a wider umask.
    const QString staging = home.filePath("Pictures/Wickly");
    ASSERT_TRUE(QDir().mkpath(staging));
    QFile left(QDir(staging).filePath("left.jpg"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    ASSERT_EQ(::chmod(QFile::encodeName(staging).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(left.fileName()).constData(), 0644), 0);

    QProcess wickly;
    wickly.setProcessEnvironment(environment);
    wickly.start(WICKLY_EXECUTABLE, {"--headless"});
    ASSERT_TRUE(wickly.waitForStarted());
    QStringList lines;
    auto readLines = [&] {
        while (wickly.canReadLine())
            lines.append(QString::fromUtf8(wickly.readLine()).trimmed());
    };
    auto printed = [&](const QString& start) {
        return runUntil([&] {
            readLines();
            return std::any_of(lines.begin(), lines.end(),
                               [&](const QString& line) { return line.startsWith(start); });
        });
    };

    const QString connectPage = "open " + peer.base().toString() + "/settings/integrations/mac/connect?code=";
    ASSERT_TRUE(printed(connectPage)) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.first(), "status: This Mac isn't connected to Quillo. Sign in again from Wickly.");
    const QString page = lines.filter(connectPage).first().mid(5);
    const QString connectCode = QUrlQuery(QUrl(page)).queryItemValue("code");

    // The browser hands the callback to a second wickly, which passes it on and ends.
    QProcess callback;
    callback.setProcessEnvironment(environment);
    callback.start(WICKLY_EXECUTABLE, {"quillomac://connected?code=ONE-TIME"});
    ASSERT_TRUE(callback.waitForFinished(30'000));
    EXPECT_EQ(callback.exitCode(), 0);

    ASSERT_TRUE(printed("window ")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("window " + peer.base().toString() + "/mac/open?code=…&next=/mac/setup"));
    EXPECT_TRUE(lines.contains("status: Ready to send"));
    EXPECT_TRUE(runUntil([&] { return peer.requestsTo("/api/mac/check-in").size() >= 2; }));
    EXPECT_EQ(peer.requestsTo("/api/mac/connect").at(0).json(),
              (QJsonObject{{"code", connectCode}, {"oneTime", "ONE-TIME"}}));
    for (const auto& checkIn : peer.requestsTo("/api/mac/check-in"))
        EXPECT_EQ(checkIn.header("Authorization"), "Bearer headless-token");
    EXPECT_TRUE(QFile::exists(home.filePath("config/autostart/com.quillo.wickly.desktop")));
    // The callback's one-time code is never printed.
    EXPECT_FALSE(lines.join('\n').contains("ONE-TIME"));

    // SIGTERM (a log-out) closes it the way Quit does: an orderly end, not a death by signal.
    wickly.terminate();
    ASSERT_TRUE(wickly.waitForFinished(10'000));
    EXPECT_EQ(wickly.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(wickly.exitCode(), 0);
    readLines();

    // Wickly's folders and files are its user's alone after a run, whatever they were before.
    const QString data =
        QDir(environment.value("XDG_DATA_HOME", home.filePath(".local/share"))).filePath("Quillo/Wickly");
    ASSERT_TRUE(QFile::exists(QDir(data).filePath("send-ledger.sqlite")));
    expectPrivate(data);
    expectPrivate(staging);
    EXPECT_EQ(modeOf(left.fileName()), 0600u);

    // The token is in the keyring: the next launch is signed in and opens today's page.
    QProcess relaunched;
    relaunched.setProcessEnvironment(environment);
    relaunched.start(WICKLY_EXECUTABLE, {"--headless"});
    lines.clear();
    auto relaunchedPrinted = [&](const QString& line) {
        return runUntil([&] {
            while (relaunched.canReadLine())
                lines.append(QString::fromUtf8(relaunched.readLine()).trimmed());
            return lines.contains(line);
        });
    };
    EXPECT_TRUE(relaunchedPrinted("window " + peer.base().toString() + "/mac/open?code=…&next=/mac/today"))
        << lines.join('\n').toStdString();
    relaunched.terminate();
    relaunched.waitForFinished(10'000);

    // Another server, set by any program of the user's: that launch is signed out, and the
    // token never goes there.
    FakeQuilloPeer other;
    other.answer("/api/mac/check-in", FakeQuilloPeer::data(plainCheckInAnswer()));
    QSettings(home.filePath("config/Quillo/Wickly.conf"), QSettings::IniFormat)
        .setValue("QuilloServer", other.base().toString());
    QProcess elsewhere;
    elsewhere.setProcessEnvironment(environment);
    elsewhere.start(WICKLY_EXECUTABLE, {"--headless"});
    lines.clear();
    const QString otherConnectPage =
        "open " + other.base().toString() + "/settings/integrations/mac/connect?code=";
    EXPECT_TRUE(runUntil([&] {
        while (elsewhere.canReadLine())
            lines.append(QString::fromUtf8(elsewhere.readLine()).trimmed());
        return !lines.filter(otherConnectPage).isEmpty();
    })) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("status: This Mac isn't connected to Quillo. Sign in again from Wickly."));
    elsewhere.terminate();
    elsewhere.waitForFinished(10'000);
    for (const auto& request : other.requests())
        EXPECT_NE(request.header("Authorization"), "Bearer headless-token") << request.path;
    EXPECT_TRUE(other.requestsTo("/api/mac/check-in").empty());
}

}  // namespace
