#include "EventLoop.h"
#include "platform/OpenedUrls.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace std::chrono;

namespace {

TEST(OpenedUrls, ASecondInstanceHandsItsUrlsToTheFirst) {
    QTemporaryDir folder;
    const QString socket = folder.filePath("wickly.socket");
    OpenedUrls first(socket);
    EXPECT_FALSE(first.handToRunning({"quillomac://connected?code=x"}));  // nobody runs yet
    ASSERT_TRUE(first.listen());
    std::vector<QUrl> received;
    QObject::connect(&first, &OpenedUrls::opened, [&](const QUrl& url) { received.push_back(url); });

    OpenedUrls second(socket);
    EXPECT_FALSE(second.listen());  // the first one answers
    EXPECT_TRUE(second.handToRunning({"quillomac://connected?code=one%20time", "not a url"}));
    EXPECT_TRUE(runUntil([&] { return !received.empty(); }));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], QUrl("quillomac://connected?code=one%20time"));

    // Started again without a URL: the running one is asked to show itself.
    int reopened = 0;
    QObject::connect(&first, &OpenedUrls::reopened, [&] { ++reopened; });
    EXPECT_TRUE(second.handToRunning({}));
    EXPECT_TRUE(runUntil([&] { return reopened == 1; }));
    EXPECT_EQ(received.size(), 1u);
}

TEST(OpenedUrls, ASocketNobodyAnswersOnIsTakenOver) {
    QTemporaryDir folder;
    const QString socket = folder.filePath("wickly.socket");
    QFile leftover(socket);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    OpenedUrls instance(socket);
    EXPECT_TRUE(instance.listen());
}

}  // namespace
