/*
 * Runs a real FeedUpdater against a fake https peer and a program file in a temporary folder, then
 * checks the outcome it reports, the requests it made and what it left on disk. A test takes a
 * genuine Scene, alters it where needed, publishes it to the peer, builds an updater and waits for
 * its check to end. Publishing has to come before the start, because the first check begins there.
 * Offers and relaunches are only recorded in the fixture, so a test can run an offer later and see
 * its effect. Refusals are a table of small changes to the same genuine scene, run through one
 * parameterized test.
 */
#include "EventLoop.h"
#include "FakeQuilloPeer.h"
#include "StandInTools.h"
#include "TestFiles.h"
#include "platform/PropertyList.h"
#include "updates/BundleInstaller.h"
#include "updates/FeedUpdater.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

using Outcome = FeedUpdater::Outcome;
using InstallNow = UpdateFramework::InstallNow;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Content of the program before an update. Some refusal cases also use it as the bytes of a
// different release.
const QByteArray oldProgram = "#!/bin/sh\necho the running version\n";
// Cap handed to the updater. The generated release is just over 300,000 bytes and fits below
// 1,048,576, while the case that declares 1,048,577 is refused.
constexpr qint64 testMaxBytes = 1024 * 1024;

// Generates a new pair on each call, so a second call gives a key whose signatures the release
// key's public half does not verify.
Key makeKey() {
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
}

// Built on first use and then shared, so the key that signs the feeds and the public key in the
// updater's settings belong together in every test.
const Key& releaseKey() {
    static const Key key = makeKey();
    return key;
}

QByteArray publicKeyOf(const Key& key) {
    QByteArray raw(32, '\0');
    // OpenSSL reads `size` as the room in the buffer and writes back the length used; a raw
    // Ed25519 public key takes exactly 32 bytes.
    size_t size = static_cast<size_t>(raw.size());
    EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
    return raw;
}

QByteArray signatureOf(const QByteArray& message, const Key& key) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    size_t size = static_cast<size_t>(signature.size());
    // Ed25519 hashes inside its own signing step, so no digest is named here and the whole message
    // goes through one EVP_DigestSign call instead of being fed in pieces. The signature is 64
    // bytes long.
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(message.constData()),
                   static_cast<size_t>(message.size()));
    return signature;
}

QByteArray sha256Of(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The feed of a release as its maintainer publishes it: the statement of its version, length
// and digest signed with `key`.
QJsonObject signedFeed(const QString& version, const QByteArray& file, const Key& key = releaseKey(),
                       std::optional<qint64> length = std::nullopt,
                       const QString& platform = FeedUpdater::buildPlatform()) {
    // A given `length` is signed in place of the real size, so a case can have a valid signature
    // over a length that the download then fails to match.
    const qint64 declared = length.value_or(file.size());
    // The statement covers version, length, digest and platform. The url is not in it, so a test
    // may change the url without signing again. The platform is in it but is not a field of the
    // feed, so a release signed for another platform shows up only as a signature that does not
    // hold.
    const QByteArray statement = FeedUpdater::statement(version, declared, sha256Of(file), platform);
    return {{"version", version},
            {"url", "downloads/wickly-0.2.0"},
            {"length", declared},
            {"sha256", QString::fromLatin1(sha256Of(file).toHex())},
            {"signature", QString::fromLatin1(signatureOf(statement, key).toBase64())}};
}

// A release large enough to arrive in many pieces.
QByteArray newProgram() {
    QByteArray bytes;
    // Appends the multiples of 7919 as text ("0 7919 15838 ...") until 300,000 bytes are reached.
    // The result is the same on each call, so files built separately can be compared.
    for (int i = 0; bytes.size() < 300'000; ++i)
        bytes += QByteArray::number(i * 7919) + ' ';
    return bytes;
}

FakeQuilloPeer::Answer jsonAnswer(const QJsonObject& document) {
    return {200, QJsonDocument(document).toJson().toStdString()};
}

FakeQuilloPeer::Answer fileAnswer(const QByteArray& bytes) {
    return {200, bytes.toStdString(), "application/octet-stream"};
}

// The target may be absolute, to lead to another peer, or a bare path, which the client resolves
// against the address it asked.
FakeQuilloPeer::Answer redirectTo(const QUrl& url) {
    return {302,
            "<a href=\"" + url.toString().toStdString() + "\">Moved</a>",
            "text/html",
            {{"Location", url.toString().toStdString()}}};
}

// What the feed and the download answer; a case changes the genuine release into what it tests.
struct Scene {
    QJsonObject feed;
    // The feed is signed over these bytes. A change that replaces them has to sign the feed again,
    // unless the mismatch is what it tests.
    QByteArray file;
    std::optional<FakeQuilloPeer::Answer> feedAnswer;      // served instead of `feed`
    std::optional<FakeQuilloPeer::Answer> downloadAnswer;  // served instead of `file`
    // Given to the updater only by tests that pass it on to makeUpdater(); the others name the
    // running version themselves.
    QString running = QStringLiteral("0.1.0");
    QUrl https;  // the peer's base
    QUrl plain;  // a plain-http peer's base, which no case may reach
};

class FeedUpdaterTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // googletest calls this once for each suite, and the refusal suite derives from this
        // fixture, so the certificates are made again for it. Teardown deletes the folder and
        // clears the pointer for that reason.
        certificates_ = new QTemporaryDir;
        tls_ = makeTestCertificates(certificates_->path());
        // Requests without a TLS configuration of their own use the process default. Adding the
        // test authority there makes the peer's certificate acceptable without the updater being
        // told of it; otherwise the handshake with the peer would fail.
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificates(certificates_->filePath("ca.pem"));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }

    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running, and the return here keeps
        // the empty `tls_` from being dereferenced on the next line.
        ASSERT_TRUE(tls_) << "the openssl program could not make the test certificates";
        peer_ = std::make_unique<FakeQuilloPeer>(*tls_);
        QFile program(programPath());
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write(oldProgram);
        program.close();
        // Set explicitly because the mode of a newly created file depends on the umask, and later
        // checks compare with exactly 0755.
        ASSERT_EQ(::chmod(QFile::encodeName(programPath()).constData(), 0755), 0);
    }

    QString programPath() const { return folder_.filePath("wickly"); }
    QUrl feedUrl() const { return peer_->base().resolved(QUrl("/updates/feed.json")); }
    // Staged files have names that begin with a dot, so a listing without QDir::Hidden would miss
    // them and the checks for leftovers would prove nothing.
    QStringList folderEntries() const {
        return QDir(folder_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    Scene genuineScene() const {
        Scene scene;
        scene.file = newProgram();
        scene.feed = signedFeed("0.2.0", scene.file);
        scene.https = peer_->base();
        scene.plain = plainPeer_.base();
        return scene;
    }

    // The answers are built from the scene at this moment, so changes to it must be made before
    // the call.
    void publish(const Scene& scene) {
        peer_->answer("/updates/feed.json", scene.feedAnswer.value_or(jsonAnswer(scene.feed)));
        peer_->answer("/updates/downloads/wickly-0.2.0",
                      scene.downloadAnswer.value_or(fileAnswer(scene.file)));
    }

    // Settings with an empty feed, the default, stand for the genuine ones: the peer's feed and
    // the release key. The updater uses the fixture's session and its callback writes to the
    // fixture, so it must not outlive the test; each test holds it in a local.
    std::unique_ptr<FeedUpdater> makeUpdater(
        const QString& running, UpdateFramework::Settings settings = UpdateFramework::Settings{}) {
        if (settings.feed.isEmpty()) settings = {feedUrl(), publicKeyOf(releaseKey())};
        return std::make_unique<FeedUpdater>(
            settings, running, session_, ed25519SignatureHolds, programPath(),
            [this](const QString& program) { relaunched_.append(program); }, testMaxBytes);
    }

    // Starts the updater, answering offers with `answer`, and waits for its first check.
    Outcome startAndWait(FeedUpdater& updater, bool answer = true) {
        return waitFor(updater, [&] {
            updater.start([this, answer](InstallNow installNow) {
                // The offer is kept, not run, so a test can look at the staged file first and
                // decide when the install happens. `answer` tells the updater whether the
                // application took the offer; after false it is offered again at the next check.
                offers_.push_back(std::move(installNow));
                return answer;
            });
        });
    }

    // For checks after startAndWait(), which is where the updater receives its offer handler.
    Outcome checkAndWait(FeedUpdater& updater) {
        return waitFor(updater, [&] { updater.checkNow(); });
    }

    // Compares the whole folder listing, so a staged file must already be gone. A test in which
    // the updater still rightly holds one has to destroy the updater first.
    void expectProgramUntouched() const {
        EXPECT_EQ(contentsOf(programPath()), oldProgram);
        EXPECT_EQ(fileModeOf(programPath()), 0755);
        EXPECT_EQ(folderEntries(), QStringList{"wickly"}) << "a staging file was left behind";
        EXPECT_TRUE(relaunched_.isEmpty());
    }

    static inline QTemporaryDir* certificates_ = nullptr;
    static inline std::optional<FakeQuilloPeer::Tls> tls_;
    std::unique_ptr<FakeQuilloPeer> peer_;
    // Built without certificates, so it speaks plain http. It records requests like the other
    // peer, which makes an empty list proof that the updater did not follow an address off https.
    FakeQuilloPeer plainPeer_;
    QTemporaryDir folder_;
    QNetworkAccessManager session_;
    std::vector<InstallNow> offers_;
    QStringList relaunched_;

private:
    // Connects before `begin` runs, so a check that ends inside that call is seen too. The handler
    // refers to a local and is therefore disconnected before returning. When the wait runs out the
    // result is `busy`, which no test here expects, so the caller's comparison fails as well.
    static Outcome waitFor(FeedUpdater& updater, const std::function<void()>& begin) {
        std::optional<Outcome> outcome;
        const auto connection =
            QObject::connect(&updater, &FeedUpdater::checked, [&](Outcome ended) { outcome = ended; });
        begin();
        EXPECT_TRUE(runUntil([&] { return outcome.has_value(); }));
        QObject::disconnect(connection);
        return outcome.value_or(Outcome::busy);
    }
};

TEST_F(FeedUpdaterTest, AGenuineNewerReleaseIsOfferedOnceThenInstalledOverTheProgramAndRelaunched) {
    const Scene scene = genuineScene();
    publish(scene);
    const auto updater = makeUpdater("0.1.0");

    EXPECT_EQ(startAndWait(*updater), Outcome::offered);
    ASSERT_EQ(offers_.size(), 1u);
    EXPECT_EQ(contentsOf(programPath()), oldProgram) << "installed before the application said so";
    // Picks out the staged file by its leading dot; the program's own name has none.
    const QStringList staged = folderEntries().filter(QRegularExpression("^\\."));
    ASSERT_EQ(staged.size(), 1);
    // 0111 covers the execute bits of owner, group and others, so the staged file must have none
    // of them set.
    EXPECT_EQ(fileModeOf(folder_.filePath(staged[0])) & 0111, 0) << "executable before it is installed";

    // While an accepted offer is outstanding, another check reports it but neither calls the
    // handler again nor downloads again: both counts stay at 1.
    EXPECT_EQ(checkAndWait(*updater), Outcome::alreadyOffered);
    EXPECT_EQ(offers_.size(), 1u);
    EXPECT_EQ(peer_->requestsTo("/updates/downloads/wickly-0.2.0").size(), 1u);

    // A file opened before the install keeps reading the old program only when the new one
    // replaced it whole, by a rename, instead of being written over it.
    QFile opened(programPath());
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    offers_[0]();
    EXPECT_EQ(contentsOf(programPath()), scene.file);
    EXPECT_EQ(fileModeOf(programPath()), 0755);
    EXPECT_EQ(opened.readAll(), oldProgram);
    EXPECT_EQ(folderEntries(), QStringList{"wickly"});
    EXPECT_EQ(relaunched_, QStringList{programPath()});

    offers_[0]();  // nothing is left to install
    EXPECT_EQ(relaunched_.size(), 1);
}

// The staged file is used hours after it was verified: bytes changed meanwhile never replace
// the program.
TEST_F(FeedUpdaterTest, AStagedReleaseChangedAfterTheOfferIsNotInstalled) {
    const Scene scene = genuineScene();
    publish(scene);
    const auto updater = makeUpdater("0.1.0");
    ASSERT_EQ(startAndWait(*updater), Outcome::offered);
    const QStringList staged = folderEntries().filter(QRegularExpression("^\\."));
    ASSERT_EQ(staged.size(), 1);
    QFile file(folder_.filePath(staged[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(0));
    // Overwrites the first ten bytes and leaves the length as it was, so comparing sizes could not
    // reveal the change; the content has to be checked again at install time. Closing the file
    // then makes the bytes visible to the updater.
    ASSERT_EQ(file.write("not signed"), 10);
    file.close();

    ASSERT_EQ(offers_.size(), 1u);
    offers_[0]();
    expectProgramUntouched();
}

// Replaces the feed of signedFeed() with the one the signing script prints. The updater accepts it
// only if the script composes and signs the statement just as FeedUpdater::statement() does, so
// the two cannot drift apart unnoticed.
TEST_F(FeedUpdaterTest, AFeedWrittenByTheSigningScriptIsOffered) {
    QTemporaryDir release;
    const QString keyPath = release.filePath("release-key.pem");
    const std::unique_ptr<FILE, decltype(&std::fclose)> keyFile(
        std::fopen(QFile::encodeName(keyPath).constData(), "w"), &std::fclose);
    ASSERT_TRUE(keyFile);
    ASSERT_EQ(PEM_write_PrivateKey(keyFile.get(), releaseKey().get(), nullptr, nullptr, 0, nullptr, nullptr),
              1);
    // The stream stays open until the test ends, so the key must be flushed to disk before the
    // script, a separate process, reads it.
    std::fflush(keyFile.get());
    Scene scene = genuineScene();
    QFile file(release.filePath("wickly-0.2.0"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(scene.file);
    file.close();

    QProcess sign;
    sign.start(WICKLY_SIGN_RELEASE,
               {keyPath, file.fileName(), "0.2.0", FeedUpdater::buildPlatform(), "downloads/wickly-0.2.0"});
    ASSERT_TRUE(sign.waitForFinished(10'000));
    ASSERT_EQ(sign.exitCode(), 0) << sign.readAllStandardError().toStdString();
    scene.feed = QJsonDocument::fromJson(sign.readAllStandardOutput()).object();
    publish(scene);
    const auto updater = makeUpdater("0.1.0");

    EXPECT_EQ(startAndWait(*updater), Outcome::offered);
}

TEST_F(FeedUpdaterTest, ADeclinedOfferStaysStagedAndIsOfferedAgainWithoutASecondDownload) {
    Scene scene = genuineScene();
    // Numerically newer though not alphabetically, and reached through an https redirect.
    scene.running = "0.9.12";
    // The second part decides: 10 is greater than 9, although "0.10.0" sorts before "0.9.12" as
    // text.
    scene.feed = signedFeed("0.10.0", scene.file);
    scene.feed["url"] = scene.https.resolved(QUrl("/updates/moved")).toString();
    publish(scene);
    peer_->answer("/updates/moved", redirectTo(QUrl("/updates/downloads/wickly-0.2.0")));
    auto updater = makeUpdater(scene.running);

    // The handler answers false, so the offer is declined. The folder then holds two entries, the
    // program and the staged file, and the second check offers that file again: two offers, one
    // download.
    EXPECT_EQ(startAndWait(*updater, false), Outcome::offered);
    EXPECT_EQ(folderEntries().size(), 2);
    EXPECT_EQ(checkAndWait(*updater), Outcome::offered);
    EXPECT_EQ(offers_.size(), 2u);
    EXPECT_EQ(peer_->requestsTo("/updates/downloads/wickly-0.2.0").size(), 1u);

    // The staged file lives as long as the updater that holds it. Destroying the updater removes
    // it, which the check of the folder needs.
    updater.reset();
    expectProgramUntouched();
}

TEST_F(FeedUpdaterTest, StartRemovesStagingFilesAnEarlierRunLeftBehind) {
    Scene scene = genuineScene();
    // Signs the version that is already running, so this run stages nothing itself, and a clean
    // folder afterwards can only come from the removal at start.
    scene.feed = signedFeed("0.1.0", scene.file);
    publish(scene);
    QFile leftover(folder_.filePath(".wickly.update-Ab12Cd"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    const auto updater = makeUpdater("0.1.0");

    EXPECT_EQ(startAndWait(*updater), Outcome::upToDate);
    expectProgramUntouched();
}

TEST_F(FeedUpdaterTest, SettingsWithoutAnHttpsFeedA32ByteKeyAndAnIntervalFetchNothing) {
    const QByteArray key = publicKeyOf(releaseKey());
    QUrl plainFeed = plainPeer_.base().resolved(QUrl("/updates/feed.json"));
    // Each of the four settings has one thing wrong: an http feed, a key of 31 bytes, a feed
    // without a host, an interval of zero. The check must still end with a signal, but before the
    // feed is requested, so neither peer sees a request.
    for (const UpdateFramework::Settings& settings :
         {UpdateFramework::Settings{plainFeed, key}, UpdateFramework::Settings{feedUrl(), key.left(31)},
          UpdateFramework::Settings{QUrl("https:///updates/feed.json"), key},
          UpdateFramework::Settings{feedUrl(), key, std::chrono::seconds{0}}}) {
        auto updater = makeUpdater("0.1.0", settings);
        EXPECT_EQ(startAndWait(*updater), Outcome::notConfigured);
    }
    EXPECT_TRUE(plainPeer_.requests().empty());
    EXPECT_TRUE(peer_->requests().empty());
}

// On a Mac the release is an archive of the bundle: the same signed feed vouches for it, and
// the bundle it holds must be of the version the feed signed. Stand-ins for ditto (tar here)
// and open; the running bundle in a folder of the test's.
TEST_F(FeedUpdaterTest, OnAMacTheSignedArchiveOfTheBundleIsSwappedInWhenItHoldsTheSignedVersion) {
    // Writes the least a bundle needs here: a property list that states its version and an
    // executable. Both files are closed when the lambda returns, so tar later reads them complete.
    const auto bundleOf = [](const QString& path, const QString& version, const QByteArray& program) {
        QDir().mkpath(path + "/Contents/MacOS");
        QFile information(path + "/Contents/Info.plist");
        ASSERT_TRUE(information.open(QIODevice::WriteOnly));
        information.write(PropertyList::write(QVariantMap{{"CFBundleIdentifier", "com.quillo.wickly"},
                                                          {"CFBundleShortVersionString", version},
                                                          {"CFBundleExecutable", "Wickly"}}));
        QFile executable(path + "/Contents/MacOS/Wickly");
        ASSERT_TRUE(executable.open(QIODevice::WriteOnly));
        executable.write(program);
        executable.setPermissions(executable.permissions() | QFile::ExeOwner);
    };
    // The feed signs 0.2.0 in both rounds and its signature holds for the archive in both. Only
    // the version in the bundle's property list differs, so the second round shows that a valid
    // signature alone is not enough.
    for (const QString inside : {"0.2.0", "0.3.0"}) {
        SCOPED_TRACE(("the bundle inside says " + inside).toStdString());
        StandInTools stand;
        // Expects the archive as third argument and the target folder as fourth. The archive is a
        // tar file despite its .zip name, which is why tar can unpack it.
        stand.program("/usr/bin/ditto", R"(mkdir -p "$4" && tar -xf "$3" -C "$4")");
        stand.program("/usr/bin/open", "exit 0");
        const QString applications = stand.filePath("Applications");
        const QString bundle = applications + "/Wickly.app";
        bundleOf(bundle, "0.1.0", oldProgram);
        bundleOf(stand.filePath("release/Wickly.app"), inside, "new");
        const QString archivePath = stand.filePath("Wickly-0.2.0.zip");
        QProcess tar;
        // With -C, tar enters the release folder first, so Wickly.app is the top entry of the
        // archive.
        tar.start("tar", {"-cf", archivePath, "-C", stand.filePath("release"), "Wickly.app"});
        ASSERT_TRUE(tar.waitForFinished(30'000) && tar.exitCode() == 0);
        QFile archive(archivePath);
        ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
        Scene scene = genuineScene();
        scene.file = archive.readAll();
        scene.feed = signedFeed("0.2.0", scene.file);
        publish(scene);

        int quits = 0;
        const auto installer =
            std::make_shared<BundleInstaller>(bundle, stand.tools(), QStringList{}, [&quits] { ++quits; });
        // Here the program path is the bundle folder, and the installer's function takes the place
        // of the callback that makeUpdater() passes to record relaunches.
        FeedUpdater updater({feedUrl(), publicKeyOf(releaseKey())}, "0.1.0", session_, ed25519SignatureHolds,
                            bundle, BundleInstaller::feedInstall(installer), testMaxBytes);
        const auto entries = [&] {
            return QDir(applications).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        // Both rounds share one fixture. Without this the second would count two offers, and
        // offers_[0] would be the one from the first round's updater, which no longer exists.
        offers_.clear();
        EXPECT_EQ(startAndWait(updater), Outcome::offered);
        ASSERT_EQ(offers_.size(), 1u);
        EXPECT_EQ(entries().size(), 2) << "the archive is staged beside the bundle";
        offers_[0]();
        // The install can go on in the event loop after the offer returns, so the test waits until
        // the bundle is the only entry left. That also covers the refused round, where the staged
        // archive must go too.
        EXPECT_TRUE(runUntil([&] { return entries() == QStringList{"Wickly.app"}; }));
        QFile program(bundle + "/Contents/MacOS/Wickly");
        ASSERT_TRUE(program.open(QIODevice::ReadOnly));
        if (inside == "0.2.0") {
            EXPECT_EQ(program.readAll(), "new");
            EXPECT_EQ(quits, 1);
        } else {
            // A bundle with the wrong version is not swapped in, and the application is not asked
            // to quit for it.
            EXPECT_EQ(program.readAll(), oldProgram);
            EXPECT_EQ(quits, 0);
        }
    }
}

struct Refusal {
    const char* name;
    Outcome outcome;
    // Receives a complete, genuine scene before it is published, so it only has to state what
    // differs.
    std::function<void(Scene&)> change;
    bool downloads = false;  // whether the release is fetched before it is refused
};

// googletest finds this by its argument's type and uses it to show the parameter; otherwise it
// would print the raw bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class FeedUpdaterRefusalTest : public FeedUpdaterTest, public testing::WithParamInterface<Refusal> {};

TEST_P(FeedUpdaterRefusalTest, NothingIsOfferedOrInstalledAndNothingStaysStaged) {
    Scene scene = genuineScene();
    GetParam().change(scene);
    publish(scene);
    // The running version is read after the change, because some cases alter it.
    const auto updater = makeUpdater(scene.running);

    EXPECT_EQ(startAndWait(*updater), GetParam().outcome);
    EXPECT_TRUE(offers_.empty());
    expectProgramUntouched();
    // An exact count: a release refused for its feed alone must not be fetched at all, and one
    // refused for its bytes must be fetched once, without a retry.
    EXPECT_EQ(peer_->requestsTo("/updates/downloads/wickly-0.2.0").size(), GetParam().downloads ? 1u : 0u);
    EXPECT_TRUE(plainPeer_.requests().empty());
}

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// The expected outcomes also fix the order of the checks. A malformed field gives `badFeed` even
// where the change breaks the signature too, as with a length of zero, so the form is checked
// first. A signature that does not hold is refused before the download. Only the flipped bit at
// byte 1000 needs the file itself: its length and feed are right, and the digest of the received
// bytes gives it away.
const Refusal refusals[] = {
    // The release itself.
    {"TamperedByOneByte", Outcome::notGenuine, [](Scene& s) { s.file[1000] = char(s.file[1000] ^ 0x01); },
     true},
    {"SignedByAnotherKey", Outcome::notGenuine,
     [](Scene& s) { s.feed["signature"] = signedFeed("0.2.0", s.file, makeKey())["signature"]; }},
    {"SignatureOfAnotherRelease", Outcome::notGenuine,
     [](Scene& s) { s.feed["signature"] = signedFeed("0.2.0", oldProgram)["signature"]; }},
    {"SignatureOverTheFileAlone", Outcome::notGenuine,
     [](Scene& s) { s.feed["signature"] = base64(signatureOf(s.file, releaseKey())); }},
    {"TamperedVersion", Outcome::notGenuine, [](Scene& s) { s.feed["version"] = "0.3.0"; }},
    // One key signs every platform's build: another platform's release never renames over this one.
    {"SignedForAnotherPlatform", Outcome::notGenuine,
     [](Scene& s) {
         // Chooses a platform other than the one this test was built for, so the case holds on
         // either.
         const QString other =
             FeedUpdater::buildPlatform() == u"macos-universal" ? "linux-x86_64" : "macos-universal";
         s.feed = signedFeed("0.2.0", s.file, releaseKey(), std::nullopt, other);
     }},
    {"TamperedLength", Outcome::notGenuine, [](Scene& s) { s.feed["length"] = s.file.size() + 1; }},
    {"TamperedDigest", Outcome::notGenuine,
     [](Scene& s) { s.feed["sha256"] = QString::fromLatin1(sha256Of(oldProgram).toHex()); }},
    {"ShorterThanSigned", Outcome::downloadFailed,
     [](Scene& s) { s.feed = signedFeed("0.2.0", s.file, releaseKey(), s.file.size() + 1); }, true},
    {"LongerThanSigned", Outcome::downloadFailed,
     [](Scene& s) { s.feed = signedFeed("0.2.0", s.file, releaseKey(), s.file.size() - 1); }, true},
    {"DownloadNotFound", Outcome::downloadFailed,
     [](Scene& s) {
         s.downloadAnswer = FakeQuilloPeer::Answer{404, "gone", "text/plain"};
     },
     true},
    {"DownloadRedirectedToHttp", Outcome::downloadFailed,
     [](Scene& s) {
         // The target is a live peer, so a client that followed the redirect would leave a request
         // in its list.
         s.downloadAnswer = redirectTo(s.plain.resolved(QUrl("/updates/downloads/wickly-0.2.0")));
     },
     true},
    // Versions: only the signed one counts, and only a newer one.
    {"OldReleaseReplayedUnderANewVersion", Outcome::notGenuine,
     [](Scene& s) {
         s.file = oldProgram;
         s.feed = signedFeed("0.1.0", oldProgram);
         // Relabelled after signing: 0.2.0 is newer than the running 0.1.0, so the version alone
         // would let it pass, but the signature covers 0.1.0.
         s.feed["version"] = "0.2.0";
     }},
    {"OldSignedReleaseReplayed", Outcome::upToDate,
     [](Scene& s) {
         s.file = oldProgram;
         // Left as signed, the same release is genuine but no newer than the running 0.1.0, so the
         // outcome is `upToDate` and not `notGenuine`.
         s.feed = signedFeed("0.1.0", oldProgram);
     }},
    {"OlderVersion", Outcome::upToDate, [](Scene& s) { s.feed = signedFeed("0.0.9", s.file); }},
    {"OlderByNumberThoughNotAlphabetically", Outcome::upToDate,
     [](Scene& s) {
         // 9 is less than 10, so 0.9.0 is older, although it sorts after "0.10.0" as text.
         s.running = "0.10.0";
         s.feed = signedFeed("0.9.0", s.file);
     }},
    {"RunningVersionUnreadable", Outcome::upToDate, [](Scene& s) { s.running = "0"; }},
    // The feed.
    {"FeedNotFound", Outcome::noFeed,
     [](Scene& s) {
         // The body is valid JSON, so it is the status that must lead to `noFeed`; judged by its
         // content it would be a bad feed.
         s.feedAnswer = FakeQuilloPeer::Answer{404, "{}"};
     }},
    {"FeedRedirectedToHttp", Outcome::noFeed,
     [](Scene& s) { s.feedAnswer = redirectTo(s.plain.resolved(QUrl("/updates/feed.json"))); }},
    {"FeedNotJson", Outcome::badFeed,
     [](Scene& s) {
         s.feedAnswer = FakeQuilloPeer::Answer{200, "{\"version\":"};
     }},
    {"FeedAnArray", Outcome::badFeed,
     [](Scene& s) {
         // Parses as JSON, unlike the case before it, but its top level is not an object.
         s.feedAnswer = FakeQuilloPeer::Answer{200, "[\"0.2.0\"]"};
     }},
    {"NoVersion", Outcome::badFeed, [](Scene& s) { s.feed.remove("version"); }},
    {"NoUrl", Outcome::badFeed, [](Scene& s) { s.feed.remove("url"); }},
    {"NoLength", Outcome::badFeed, [](Scene& s) { s.feed.remove("length"); }},
    {"NoSignature", Outcome::badFeed, [](Scene& s) { s.feed.remove("signature"); }},
    {"NoDigest", Outcome::badFeed, [](Scene& s) { s.feed.remove("sha256"); }},
    {"DigestUpperCase", Outcome::badFeed,
     [](Scene& s) { s.feed["sha256"] = s.feed["sha256"].toString().toUpper(); }},
    {"DigestOf31Bytes", Outcome::badFeed,
     [](Scene& s) { s.feed["sha256"] = s.feed["sha256"].toString().left(62); }},
    {"DigestNotHex", Outcome::badFeed, [](Scene& s) { s.feed["sha256"] = QString(64, u'g'); }},
    {"VersionANumber", Outcome::badFeed, [](Scene& s) { s.feed["version"] = 2; }},
    {"VersionOfTwoParts", Outcome::badFeed, [](Scene& s) { s.feed["version"] = "0.2"; }},
    {"VersionWithASuffix", Outcome::badFeed, [](Scene& s) { s.feed["version"] = "0.2.0-beta"; }},
    {"LengthAString", Outcome::badFeed, [](Scene& s) { s.feed["length"] = QString::number(s.file.size()); }},
    {"LengthFractional", Outcome::badFeed, [](Scene& s) { s.feed["length"] = double(s.file.size()) + 0.5; }},
    {"LengthZero", Outcome::badFeed, [](Scene& s) { s.feed["length"] = 0; }},
    {"LengthAboveTheCap", Outcome::badFeed, [](Scene& s) { s.feed["length"] = testMaxBytes + 1; }},
    {"SignatureNotBase64", Outcome::badFeed, [](Scene& s) { s.feed["signature"] = "not*base64"; }},
    {"SignatureUnpadded", Outcome::badFeed,
     [](Scene& s) { s.feed["signature"] = s.feed["signature"].toString().remove(u'='); }},
    {"SignatureOf63Bytes", Outcome::badFeed,
     [](Scene& s) { s.feed["signature"] = base64(signatureOf(s.file, releaseKey()).left(63)); }},
    {"SignatureANumber", Outcome::badFeed, [](Scene& s) { s.feed["signature"] = 64; }},
    {"UrlEmpty", Outcome::badFeed, [](Scene& s) { s.feed["url"] = ""; }},
    {"UrlHttp", Outcome::badFeed,
     [](Scene& s) { s.feed["url"] = s.plain.resolved(QUrl("/updates/downloads/wickly-0.2.0")).toString(); }},
    {"UrlFtp", Outcome::badFeed, [](Scene& s) { s.feed["url"] = "ftp://127.0.0.1/wickly-0.2.0"; }},
    {"UrlWithoutHost", Outcome::badFeed, [](Scene& s) { s.feed["url"] = "https:///wickly-0.2.0"; }},
};

INSTANTIATE_TEST_SUITE_P(FeedUpdater, FeedUpdaterRefusalTest, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             // Names the test after its case instead of its index. googletest
                             // requires these names to be unique and made of letters, digits and
                             // underscores, which a new entry in the table has to respect.
                             return std::string(info.param.name);
                         });

}  // namespace
