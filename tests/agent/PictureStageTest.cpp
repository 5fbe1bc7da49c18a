/*
 * Runs a picture stage against a scripted HTTP peer on this computer, and saves real files into a
 * temporary folder. The tests follow a picture's path: which URLs may be asked for, what request
 * goes out, which answers count as a picture, how its file name is made, and where it is saved.
 * Each stage is built anew from the fixture's server, session and clock, so changing one of those
 * affects the stages built after it. Failures come back as results holding an error, and the
 * peer's record of requests shows whether anything was sent at all.
 */
#include "EventLoop.h"
#include "FakeQuilloPeer.h"
#include "agent/PictureStage.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QTemporaryDir>

using namespace std::chrono;

namespace {

class PictureStageTest : public testing::Test {
protected:
    // The peer is on this computer, and so, unless a test says otherwise, is the server.
    PictureStage stage(QStringList folders = {}) {
        // The clock reads the fixture's `now` each time it is called, so a stage must not outlive
        // the fixture.
        return PictureStage(server, session, PictureStage::liveMaxBytes, folders, [this] { return now; });
    }
    // The default of 10 is only the size announced beforehand. It need not match the answer: the
    // tests accept a 4-byte body and one of the full cap under it.
    Result<QByteArray, PictureStageError> download(const std::string& path, qint64 bytes = 10) {
        // The temporary stage lives until the end of this full expression, so it is still there
        // while await runs the download.
        return await(stage().download(peer.base().toString() + QString::fromStdString(path), bytes));
    }
    // The Content-Length the peer answers `path` with, when it says one.
    QVariant announcedLength(const std::string& path) {
        // A manager of its own keeps this probe apart from the session under test and from the
        // stage's size cap.
        QNetworkAccessManager plain;
        // Declared after the manager, so it is destroyed first. The manager is the reply's parent
        // and would otherwise delete it a second time.
        std::unique_ptr<QNetworkReply> reply(
            plain.get(QNetworkRequest(QUrl(peer.base().toString() + QString::fromStdString(path)))));
        runUntil([&] { return reply->isFinished(); });
        // Without the header this is an invalid QVariant, which is how a caller recognises a
        // streamed answer.
        return reply->header(QNetworkRequest::ContentLengthHeader);
    }

    // Must stay above `server`: members are initialised in declaration order, and `server` asks
    // the peer for its address.
    FakeQuilloPeer peer;
    QUrl server = peer.base();
    QNetworkAccessManager session;
    QTemporaryDir folder;
    // A fixed time, so that the file ages in the sweep test are exact and don't depend on when the
    // test runs.
    Instant now = Instant(seconds(1741100767));
};

// The cap holds whether the answer announces its length or streams without one.
TEST_F(PictureStageTest, TheSizeCapHoldsAtItsEdges) {
    const std::string full(PictureStage::liveMaxBytes, 'p');
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked, no Content-Length" : "with a Content-Length");
        const std::string exactPath = chunked ? "/exact-chunked.jpg" : "/exact.jpg",
                          overPath = chunked ? "/over-chunked.jpg" : "/over.jpg";
        FakeQuilloPeer::Answer exact{200, full, "image/jpeg"}, over{200, full + "p", "image/jpeg"};
        // With no length in the headers, the extra byte can only be noticed by counting what
        // arrives, so both ways of finding it are covered.
        exact.chunked = over.chunked = chunked;
        peer.answer(exactPath, exact);
        peer.answer(overPath, over);
        // A failed download turns into an empty array here, so it shows up as size 0 against the
        // cap.
        EXPECT_EQ(download(exactPath).value_or(QByteArray()).size(), PictureStage::liveMaxBytes);
        EXPECT_FALSE(download(overPath));
        // This probe asks for the over-long path only, which leaves the count of requests to
        // /exact.jpg below undisturbed.
        EXPECT_EQ(announcedLength(overPath).isValid(), !chunked) << "the peer streams as the case says";
    }
    EXPECT_FALSE(download("/exact.jpg", PictureStage::liveMaxBytes + 1));
    // The one request is from the first round of the loop; the chunked round used a path of its
    // own.
    EXPECT_EQ(peer.requestsTo("/exact.jpg").size(), 1u);  // the announced size failed before any request
}

// The picture request neither sends nor keeps cookies, and never reads from nor writes to a
// cache, even on a session that keeps both.
TEST_F(PictureStageTest, NoCookiesAndNoCacheEitherWay) {
    auto* cache = new QNetworkDiskCache;
    cache->setCacheDirectory(folder.filePath("cache"));
    // The session takes ownership of the cache, so the raw pointer is never deleted here.
    session.setCache(cache);
    // If the jar refused this cookie, the check that none is sent would pass without proving
    // anything.
    ASSERT_TRUE(session.cookieJar()->setCookiesFromUrl({QNetworkCookie("quillo", "signed-in")}, peer.base()));
    // The answer invites caching for an hour and sets a cookie, so a session left to its defaults
    // would act on both.
    peer.answer("/p.jpg", {200,
                           "jpeg",
                           "image/jpeg",
                           {{"Set-Cookie", "seen=1"},
                            {"Cache-Control", "public, max-age=3600"},
                            {"Last-Modified", "Tue, 04 Mar 2025 15:06:07 GMT"}}});
    const QString url = peer.base().toString() + "/p.jpg";
    ASSERT_TRUE(download("/p.jpg"));
    ASSERT_TRUE(download("/p.jpg"));

    const auto requests = peer.requestsTo("/p.jpg");
    ASSERT_EQ(requests.size(), 2u) << "the second came from a cache";
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Cookie"), std::nullopt);
        EXPECT_EQ(request.header("Cache-Control"), "no-cache");  // nor from a cache on the way
    }
    const auto kept = session.cookieJar()->cookiesForUrl(peer.base());
    // Had the answer's "seen" cookie been kept, there would be two.
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].name(), "quillo");
    EXPECT_FALSE(cache->metaData(QUrl(url)).isValid());

    // The live session has no cache and keeps no cookie it is given.
    QNetworkAccessManager& shared = PictureStage::sharedSession();
    EXPECT_EQ(shared.cache(), nullptr);
    const QUrl cdn("https://cdn.quillo.example/p.jpg");
    shared.cookieJar()->setCookiesFromUrl({QNetworkCookie("seen", "1")}, cdn);
    EXPECT_TRUE(shared.cookieJar()->cookiesForUrl(cdn).isEmpty());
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
        // Must end the test on failure, because error() may only be read from a result that holds
        // no value.
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error(), PictureStageError::download) << path;
    }
}

// The whole body would take about 30 × 100 ms = 3 s, far past the 400 ms allowed, though bytes
// never stop arriving for long. The single request shows that a missed deadline is not tried
// again.
TEST_F(PictureStageTest, APictureStillComingAtTheDeadlineIsADownloadFailure) {
    // Thirty bytes, one every 100 ms: the transfer time-out never fires.
    FakeQuilloPeer::Answer slow{200, std::string(30, 'p'), "image/jpeg"};
    slow.trickle = milliseconds(100);
    peer.answer("/slow.jpg", slow);
    // Built by hand because the fixture's stage() leaves the deadline at its default.
    const PictureStage hurried(
        server, session, PictureStage::liveMaxBytes, {}, [this] { return now; }, milliseconds(400));
    const auto result = await(hurried.download(peer.base().toString() + "/slow.jpg", 30));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), PictureStageError::download);
    EXPECT_EQ(peer.requestsTo("/slow.jpg").size(), 1u);
}

TEST_F(PictureStageTest, UrlsMustBeHttpsOrPlainHttpToThisMachine) {
    const QUrl remote("https://app.quillo.com"), local("http://127.0.0.1:8080");
    struct Case {
        const char* url;
        bool forRemote;  // allowed for a server elsewhere
        bool forLocal;   // allowed for a server on this computer
    };
    const Case cases[] = {
        {"https://cdn.quillo.example/p.jpg", true, true},
        {"HTTPS://cdn.quillo.example/p.jpg", true, true},
        {"http://LocalHost:8080/p.jpg", false, true},
        {"http://127.0.0.1/p.jpg", false, true},
        {"http://127.0.0.2/p.jpg", false, true},
        {"http://[::1]:9000/p.jpg", false, true},
        {"https://localhost:8443/p.jpg", false, true},
        {"https://127.0.0.1/p.jpg", false, true},
        {"https://[::1]/p.jpg", false, true},
        {"https://0.0.0.0:8443/p.jpg", false, true},
        {"https://[::]/p.jpg", false, true},
        {"http://cdn.quillo.example/p.jpg", false, false},
        {"http://0.0.0.0/p.jpg", false, false},
        {"https:///p.jpg", false, false},
        {"ftp://cdn.quillo.example/p.jpg", false, false},
        {"file:///etc/passwd", false, false},
        {"data:image/png;base64,AAAA", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PictureStage::isAllowedPictureURL(QUrl(c.url), remote), c.forRemote) << c.url;
        EXPECT_EQ(PictureStage::isAllowedPictureURL(QUrl(c.url), local), c.forLocal) << c.url;
    }
    // The same rules hold in download itself, not just in the static check; the stage here has the
    // local peer as its server.
    EXPECT_FALSE(await(stage().download("not a url", 10)));
    EXPECT_FALSE(await(stage().download("http://cdn.quillo.example/p.jpg", 10)));
}

// A server elsewhere cannot have this computer's own services read: the picture is refused
// before any request reaches them.
TEST_F(PictureStageTest, AServerElsewhereGetsNothingFromThisComputer) {
    peer.answer("/p.jpg", {200, "a local service's answer", "image/jpeg"});
    EXPECT_TRUE(download("/p.jpg"));
    // The next download builds its stage from this value, so the same picture URL is now judged
    // for a remote server.
    server = QUrl("https://app.quillo.com");
    EXPECT_FALSE(download("/p.jpg"));
    EXPECT_EQ(peer.requestsTo("/p.jpg").size(), 1u);
}

TEST_F(PictureStageTest, ARedirectCannotLeadWhereTheUrlCouldNot) {
    peer.answer("/ok.jpg", {200, "jpeg", "image/jpeg"});
    const std::string here = peer.base().toString().toStdString();
    // This hop stays on the local peer, which the local server makes an allowed target, so it
    // shows that redirects as such are followed.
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
    // Spaces, brackets and emoji are dropped from a name, but a slash or a leading dot rejects it
    // whole: "a/b.png" does not become "ab.png". The text id plus ".jpg" is tried next, and
    // "picture.jpg" is last. The limit is 200 characters at both steps: a 200-letter id makes 204
    // with its ending and is refused. The id ".id" fails for its leading dot, but only matters
    // when the name was refused.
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
    // ASSERT macros need a function returning void. A failure in here leaves only this lambda, and
    // the test goes on.
    auto touch = [&](const QString& path, minutes age) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
        file.flush();  // a later flush would stamp the file with the real time
        // Ages count back from the fixture's clock, the one the stage is given, not from the real
        // time.
        const auto modified =
            QDateTime::fromSecsSinceEpoch(duration_cast<seconds>((now - age).time_since_epoch()).count());
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    // 61 and 59 minutes stand on either side of the one-hour limit.
    touch(first + "/old.jpg", minutes(61));
    touch(first + "/recent.jpg", minutes(59));
    QDir().mkpath(first + "/kept-folder");

    // A text's folder goes once its last file is swept, whereas the empty folder made above stays.
    QDir().mkpath(first + "/t0");
    touch(first + "/t0/old.jpg", minutes(61));

    const auto saved = stage({first, second}).save("new", "new.jpg", "t1");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->toLocalFile(), first + "/t1/new.jpg");
    EXPECT_FALSE(QDir(first + "/t0").exists());  // its only file was old
    EXPECT_FALSE(QFile::exists(first + "/old.jpg"));
    EXPECT_TRUE(QFile::exists(first + "/recent.jpg"));
    EXPECT_TRUE(QDir(first + "/kept-folder").exists());

    const QString unwritable = folder.filePath("missing-parent/Wickly");  // not created: parents are not made
    // The second folder doesn't exist yet either, but its parent does, so saving can make it. That
    // is the difference from the first one, whose parent is missing.
    const auto fallback = stage({unwritable, second}).save("pic", "p.jpg", "t2");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->toLocalFile(), second + "/t2/p.jpg");
    QFile written(second + "/t2/p.jpg");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "pic");

    EXPECT_EQ(stage({unwritable, folder.filePath("missing-too/Wickly")}).save("x", "x.jpg", "t3").error(),
              PictureStageError::save);
}

// Two texts' pictures of the same name: the second never replaces the first, which Messages may
// not have copied yet.
TEST_F(PictureStageTest, PicturesOfTheSameNameAreStagedPerTextInFoldersOnlyTheUserCanOpen) {
    const QString staging = folder.filePath("Wickly");
    const auto first = stage({staging}).save("first client's", "photo.jpg", "text-1");
    const auto second = stage({staging}).save("second client's", "photo.jpg", "text-2");
    // Checked before either result is dereferenced below.
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->toLocalFile(), second->toLocalFile());
    EXPECT_EQ(QFileInfo(first->toLocalFile()).fileName(), "photo.jpg");  // Messages shows this name
    QFile firstFile(first->toLocalFile());
    ASSERT_TRUE(firstFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(firstFile.readAll(), "first client's");
    // These are the permissions of the text's own folder, the one directly holding the picture.
    const QFile::Permissions own = QFile::permissions(QFileInfo(first->toLocalFile()).absolutePath());
    EXPECT_TRUE(own.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Any single group or other bit makes this true, while the check above needs all three owner
    // bits; on a folder, the execute bit is what lets the owner enter it.
    EXPECT_FALSE(own & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther));
    // A text id that would leave the staging folder is cleaned, never followed.
    const auto odd = stage({staging}).save("x", "photo.jpg", "../../etc");
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->toLocalFile().startsWith(staging + "/"));
}

}  // namespace
