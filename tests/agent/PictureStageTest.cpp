#include "EventLoop.h"
#include "FakeQuilloPeer.h"
#include "agent/PictureStage.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

using namespace std::chrono;

namespace {

class PictureStageTest : public testing::Test {
protected:
    PictureStage stage(QStringList folders = {}) {
        return PictureStage(session, PictureStage::liveMaxBytes, folders, [this] { return now; });
    }
    Result<QByteArray, PictureStageError> download(const std::string& path, qint64 bytes = 10) {
        return await(stage().download(peer.base().toString() + QString::fromStdString(path), bytes));
    }

    FakeQuilloPeer peer;
    QNetworkAccessManager session;
    QTemporaryDir folder;
    Instant now = Instant(seconds(1741100767));
};

TEST_F(PictureStageTest, TheSizeCapHoldsAtItsEdges) {
    const std::string full(PictureStage::liveMaxBytes, 'p');
    peer.answer("/exact.jpg", {200, full, "image/jpeg"});
    peer.answer("/over.jpg", {200, full + "p", "image/jpeg"});
    EXPECT_EQ(download("/exact.jpg").value_or(QByteArray()).size(), PictureStage::liveMaxBytes);
    EXPECT_FALSE(download("/over.jpg"));
    EXPECT_FALSE(download("/exact.jpg", PictureStage::liveMaxBytes + 1));
    EXPECT_EQ(peer.requestsTo("/exact.jpg").size(), 1u);  // the announced size failed before any request
}

TEST_F(PictureStageTest, OnlyAWholeOrdinaryAnswerIsAPicture) {
    peer.answer("/ok.jpg", {200, "jpeg", "image/jpeg"});
    peer.answer("/empty.jpg", {200, "", "image/jpeg"});
    peer.answer("/none.jpg", {204, "", ""});
    peer.answer("/part.jpg", {206, "jpeg", "image/jpeg"});
    peer.answer("/gone.jpg", {404, "no", "text/plain"});
    EXPECT_EQ(download("/ok.jpg").value_or(QByteArray()), "jpeg");
    for (const char* path : {"/empty.jpg", "/none.jpg", "/part.jpg", "/gone.jpg", "/unscripted.jpg"}) {
        const auto result = download(path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error(), PictureStageError::download) << path;
    }
}

TEST_F(PictureStageTest, APictureStillComingAtTheDeadlineIsADownloadFailure) {
    // Thirty bytes, one every 100 ms: the transfer time-out never fires.
    FakeQuilloPeer::Answer slow{200, std::string(30, 'p'), "image/jpeg"};
    slow.trickle = milliseconds(100);
    peer.answer("/slow.jpg", slow);
    const PictureStage hurried(
        session, PictureStage::liveMaxBytes, {}, [this] { return now; }, milliseconds(400));
    const auto result = await(hurried.download(peer.base().toString() + "/slow.jpg", 30));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), PictureStageError::download);
    EXPECT_EQ(peer.requestsTo("/slow.jpg").size(), 1u);
}

TEST_F(PictureStageTest, UrlsMustBeHttpsOrPlainHttpToThisMachine) {
    const std::pair<const char*, bool> cases[] = {
        {"https://cdn.quillo.example/p.jpg", true}, {"HTTPS://cdn.quillo.example/p.jpg", true},
        {"http://LocalHost:8080/p.jpg", true},      {"http://127.0.0.1/p.jpg", true},
        {"http://[::1]:9000/p.jpg", true},          {"http://cdn.quillo.example/p.jpg", false},
        {"http://127.0.0.2/p.jpg", false},          {"https:///p.jpg", false},
        {"ftp://cdn.quillo.example/p.jpg", false},  {"file:///etc/passwd", false},
        {"data:image/png;base64,AAAA", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(PictureStage::isAllowedPictureURL(QUrl(url)), allowed) << url;
    EXPECT_FALSE(await(stage().download("not a url", 10)));
    EXPECT_FALSE(await(stage().download("http://cdn.quillo.example/p.jpg", 10)));
}

TEST_F(PictureStageTest, ARedirectCannotLeadWhereTheUrlCouldNot) {
    peer.answer("/ok.jpg", {200, "jpeg", "image/jpeg"});
    const std::string here = peer.base().toString().toStdString();
    peer.answer("/hop.jpg", {302, "", "", {{"Location", here + "/ok.jpg"}}});
    peer.answer("/away.jpg", {302, "", "", {{"Location", "http://cdn.quillo.example/p.jpg"}}});
    peer.answer("/file.jpg", {302, "", "", {{"Location", "file:///etc/passwd"}}});
    EXPECT_EQ(download("/hop.jpg").value_or(QByteArray()), "jpeg");
    EXPECT_FALSE(download("/away.jpg"));
    EXPECT_FALSE(download("/file.jpg"));
}

TEST_F(PictureStageTest, FileNamesAreCleaned) {
    struct Case {
        QString name;
        QString textId;
        QString expected;
    };
    const Case cases[] = {
        {"Loan Card (1).png", "t1", "LoanCard1.png"},
        {"../x.png", "t-42", "t-42.jpg"},
        {"a/b.png", "t-42", "t-42.jpg"},
        {".hidden.png", "t-42", "t-42.jpg"},
        {"   ", "t 4/2", "t42.jpg"},
        {QString::fromUtf8("🏡🏡"), "t-42", "t-42.jpg"},
        {QString::fromUtf8("🏡"), QString::fromUtf8("🏡"), "picture.jpg"},
        {"x", ".", "x"},
        {"ok", "ok", "ok"},
        {QString(200, u'a'), "t", QString(200, u'a')},
        {QString(201, u'a'), "t", "t.jpg"},
        {QString(201, u'a'), QString(200, u'b'), "picture.jpg"},
        {"photo", ".id", "photo"},
        {"/", ".id", "picture.jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PictureStage::fileName(c.name, c.textId), c.expected) << c.name.toStdString();
    }
}

TEST_F(PictureStageTest, SavingSweepsOldFilesAndFallsBackToTheSecondFolder) {
    const QString first = folder.filePath("first");
    const QString second = folder.filePath("second");
    QDir().mkpath(first);
    auto touch = [&](const QString& path, minutes age) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
        file.flush();  // a later flush would stamp the file with the real time
        const auto modified =
            QDateTime::fromSecsSinceEpoch(duration_cast<seconds>((now - age).time_since_epoch()).count());
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    touch(first + "/old.jpg", minutes(61));
    touch(first + "/recent.jpg", minutes(59));
    QDir().mkpath(first + "/kept-folder");

    const auto saved = stage({first, second}).save("new", "new.jpg");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->toLocalFile(), first + "/new.jpg");
    EXPECT_FALSE(QFile::exists(first + "/old.jpg"));
    EXPECT_TRUE(QFile::exists(first + "/recent.jpg"));
    EXPECT_TRUE(QDir(first + "/kept-folder").exists());

    const QString unwritable = folder.filePath("missing-parent/Wickly");  // not created: parents are not made
    const auto fallback = stage({unwritable, second}).save("pic", "p.jpg");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->toLocalFile(), second + "/p.jpg");
    QFile written(second + "/p.jpg");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "pic");

    EXPECT_EQ(stage({unwritable, folder.filePath("missing-too/Wickly")}).save("x", "x.jpg").error(),
              PictureStageError::save);
}

}  // namespace
