/*
 * Fetches a release's description from the feed, checks its signature and version, downloads the
 * release beside the installed program and hands it over for installing. One check runs at a time:
 * checkNow sets checking_ and sends the request, the replies' finished signals lead through
 * readFeed, download and finishDownload, and finish clears the flag and reports the outcome. A
 * file that passed stays in verified_ until install takes it, and no feed is fetched meanwhile.
 * Its hash is checked twice, after the download and again just before it is installed.
 */
#include "FeedUpdater.h"

#include "platform/MacBuild.h"
#include "platform/PrivateRequest.h"

#include <sys/stat.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryFile>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

constexpr qsizetype publicKeyBytes = 32;
constexpr qsizetype signatureBytes = 64;
constexpr qsizetype digestBytes = 32;
constexpr int maxRedirects = 5;

using VersionNumbers = std::array<quint32, 3>;

// "major.minor.patch", each a whole number of at most nine digits.
std::optional<VersionNumbers> versionNumbers(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})\\.([0-9]{1,9})\\.([0-9]{1,9})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    // Nine digits reach 999999999 at most, which fits a quint32, so toUInt cannot overflow here.
    return VersionNumbers{match.captured(1).toUInt(), match.captured(2).toUInt(), match.captured(3).toUInt()};
}

// A running version that cannot be read is never updated over.
bool isNewer(const QString& candidate, const QString& running) {
    const auto newer = versionNumbers(candidate);
    const auto current = versionNumbers(running);
    // The arrays compare number by number from the left, so 1.10.0 is newer than 1.9.9, which a
    // comparison of text would get wrong. An equal version is not newer.
    return newer && current && *newer > *current;
}

bool isHttpsWithHost(const QUrl& url) {
    return url.isValid() && url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

// Standard Base64 in its one canonical spelling: padded, no white space, nothing left over.
std::optional<QByteArray> strictBase64(const QString& text) {
    const QByteArray encoded = text.toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Encoding again catches spellings the decoder may let through: "QR==" carries stray bits
    // after the letter A, whose own encoding is "QQ==", so the two differ and it is refused.
    if (!decoded || decoded.decoded.toBase64() != encoded) return std::nullopt;
    return decoded.decoded;
}

// Lower-case hexadecimal of exactly `bytes` bytes.
std::optional<QByteArray> strictHex(const QString& text, qsizetype bytes) {
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]*$"));
    // Checked before decoding because fromHex skips characters that are not hexadecimal. For 32
    // bytes the text must have 64 characters.
    if (text.size() != bytes * 2 || !form.match(text).hasMatch()) return std::nullopt;
    return QByteArray::fromHex(text.toLatin1());
}

// Success means status 200 alone; another status without a network error, such as 204, brings no
// body that could be used.
bool succeeded(QNetworkReply* reply) {
    return reply->error() == QNetworkReply::NoError &&
           reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

// Where a release is staged: a hidden name beside what it replaces, in the same folder so that
// installing it stays on one file system.
QString stagingPattern(const QString& installed) {
    // For "/opt/wickly" this gives "/opt/.wickly.update-". start looks for leftovers by the same
    // pattern.
    const QFileInfo replaced(installed);
    return replaced.dir().filePath(u'.' + replaced.fileName() + QStringLiteral(".update-"));
}

}  // namespace

// These are the exact bytes the signature covers, so the signing side must build them alike: same
// order of fields, lower-case hexadecimal, a newline after the last line. The platform comes from
// this build and not from the feed, so a release signed for another platform does not verify.
QByteArray FeedUpdater::statement(const QString& version, qint64 length, const QByteArray& sha256,
                                  const QString& platform) {
    return "wickly release\nplatform " + platform.toLatin1() + "\nversion " + version.toLatin1() +
           "\nlength " + QByteArray::number(length) + "\nsha256 " + sha256.toHex() + '\n';
}

QString FeedUpdater::buildPlatform() {
    if constexpr (macBuild) return QStringLiteral("macos-universal");
    // The architecture the program was built for, which can differ from that of the machine it
    // runs on; for example "linux-x86_64".
    return QStringLiteral("linux-") + QSysInfo::buildCpuArchitecture();
}

void FeedUpdater::relaunchApplication(const QString& program) {
    // Without a new process this one keeps running: an old version beats none.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    // Taken out before it is added again, so repeated updates do not pile up markers.
    arguments.removeAll(relaunchedArgument);
    arguments.append(relaunchedArgument);
    if (QProcess::startDetached(program, arguments)) QCoreApplication::quit();
}

// installedProgram is used twice in the call below and so is copied: moving it for one argument
// could leave the other with an empty path, as the order of evaluation is not fixed.
FeedUpdater::FeedUpdater(Settings settings, QString currentVersion, QNetworkAccessManager& session,
                         SignatureCheck signatureHolds, QString installedProgram, Relaunch relaunch,
                         qint64 maxBytes)
    : FeedUpdater(std::move(settings), std::move(currentVersion), session, std::move(signatureHolds),
                  installedProgram, replaceProgram(installedProgram, std::move(relaunch)), maxBytes) {}

FeedUpdater::FeedUpdater(Settings settings, QString currentVersion, QNetworkAccessManager& session,
                         SignatureCheck signatureHolds, QString installed, Install install, qint64 maxBytes)
    : settings_(std::move(settings)),
      currentVersion_(std::move(currentVersion)),
      session_(&session),
      signatureHolds_(std::move(signatureHolds)),
      installed_(std::move(installed)),
      install_(std::move(install)),
      maxBytes_(maxBytes) {
    timer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &FeedUpdater::checkNow);
}

FeedUpdater::~FeedUpdater() {
    // Its finished signal would otherwise reach a half-destroyed updater.
    if (inFlight_) {
        inFlight_->disconnect(this);
        inFlight_->abort();
        inFlight_->deleteLater();
    }
}

// The interval must be positive because a repeating timer of zero would start checks without
// pause.
bool FeedUpdater::isConfigured() const {
    return isHttpsWithHost(settings_.feed) && settings_.publicKey.size() == publicKeyBytes &&
           settings_.checkInterval.count() > 0;
}

void FeedUpdater::start(ReadyToInstall readyToInstall) {
    if (started_) return;
    started_ = true;
    readyToInstall_ = std::move(readyToInstall);
    // Runs from the event loop after start has returned, and thus after the leftovers below are
    // deleted, so the clean-up cannot hit this check's own staging file. Without a usable
    // configuration it still runs, and reports notConfigured.
    QTimer::singleShot(0, this, &FeedUpdater::checkNow);
    if (!isConfigured()) return;
    // Staging files an earlier run left behind when it ended mid-download.
    const QFileInfo pattern(stagingPattern(installed_));
    const QDir folder = pattern.dir();
    for (const QString& leftover :
         folder.entryList({pattern.fileName() + u'*'}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(folder.filePath(leftover));
    timer_.start(settings_.checkInterval);
}

void FeedUpdater::checkNow() {
    if (checking_) {
        emit checked(Outcome::busy);
        return;
    }
    if (!isConfigured()) {
        emit checked(Outcome::notConfigured);
        return;
    }
    // The application has accepted the release and holds the function that installs it, so it is
    // not asked again.
    if (verified_ && taken_) {
        emit checked(Outcome::alreadyOffered);
        return;
    }
    // The application turned the release down earlier; the file on disk is offered again without a
    // new download.
    if (verified_) {
        offer();
        emit checked(Outcome::offered);
        return;
    }
    checking_ = true;
    QNetworkReply* const reply = get(settings_.feed);
    // Stops an oversized feed while it is still arriving. Progress is not signalled for every
    // piece, so readFeed checks the size once more.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > maxFeedBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { readFeed(reply); });
}

QNetworkReply* FeedUpdater::get(const QUrl& url) {
    QNetworkRequest request = privateRequest(url, static_cast<int>(transferTimeout.count()));
    request.setMaximumRedirectsAllowed(maxRedirects);
    QNetworkReply* const reply = session_->get(request);
    // Kept so that the destructor can abort it; the download's reply takes the place of the
    // feed's, and finish clears it.
    inFlight_ = reply;
    // Each hop is judged by itself: one that leaves HTTPS aborts the request, which then ends in
    // the finished handler as a failure like any other.
    connect(reply, &QNetworkReply::redirected, this, [reply](const QUrl& next) {
        if (isHttpsWithHost(next)) {
            emit reply->redirectAllowed();
        } else {
            reply->abort();
        }
    });
    return reply;
}

void FeedUpdater::readFeed(QNetworkReply* reply) {
    // Deleted later because this runs inside the reply's own finished signal.
    reply->deleteLater();
    if (!succeeded(reply)) {
        finish(Outcome::noFeed);
        return;
    }
    const QByteArray body = reply->readAll();
    if (body.size() > maxFeedBytes) {
        finish(Outcome::noFeed);
        return;
    }
    const std::optional<Release> release = readRelease(body, settings_.feed, maxBytes_);
    // The signature is tested before the version, so a version number nobody signed decides
    // nothing. An updater without a check function accepts no release.
    if (!release) {
        finish(Outcome::badFeed);
    } else if (!signatureHolds_ || !signatureHolds_(settings_.publicKey, release->signature,
                                                    statement(release->version, release->length,
                                                              release->sha256, buildPlatform()))) {
        finish(Outcome::notGenuine);
    } else if (!isNewer(release->version, currentVersion_)) {
        finish(Outcome::upToDate);
    } else {
        download(*release);
    }
}

std::optional<FeedUpdater::Release> FeedUpdater::readRelease(const QByteArray& body, const QUrl& feed,
                                                             qint64 maxBytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject fields = document.object();
    const QJsonValue version = fields.value(u"version");
    const QJsonValue url = fields.value(u"url");
    const QJsonValue length = fields.value(u"length");
    const QJsonValue sha256 = fields.value(u"sha256");
    const QJsonValue signature = fields.value(u"signature");
    if (!version.isString() || !url.isString() || !length.isDouble() || !sha256.isString() ||
        !signature.isString())
        return std::nullopt;

    if (!versionNumbers(version.toString())) return std::nullopt;
    // The feed may give a relative reference, such as "files/wickly.tar.gz", which is resolved
    // against the feed's own URL. An empty one would resolve to the feed itself and is refused.
    const QUrl reference(url.toString(), QUrl::StrictMode);
    if (url.toString().isEmpty() || !reference.isValid()) return std::nullopt;
    const QUrl location = feed.resolved(reference);
    if (!isHttpsWithHost(location)) return std::nullopt;
    const double bytes = length.toDouble();
    // JSON numbers arrive as doubles: 1000 and 1e3 pass, 0 and 1.5 do not. The upper bound comes
    // before the cast to qint64, which is undefined for a double out of range.
    if (bytes != std::floor(bytes) || bytes < 1 || bytes > static_cast<double>(maxBytes)) return std::nullopt;
    const std::optional<QByteArray> digest = strictHex(sha256.toString(), digestBytes);
    if (!digest) return std::nullopt;
    const std::optional<QByteArray> signed_ = strictBase64(signature.toString());
    if (!signed_ || signed_->size() != signatureBytes) return std::nullopt;
    return Release{version.toString(), location, static_cast<qint64>(bytes), *digest, *signed_};
}

void FeedUpdater::download(const Release& release) {
    auto staging = std::make_unique<QTemporaryFile>(stagingPattern(installed_) + QStringLiteral("XXXXXX"));
    // Naming it now gives it a path: on Linux an open temporary file may otherwise have none,
    // and one without a path cannot be renamed over the program or unpacked.
    if (!staging->open() || staging->fileName().isEmpty()) {
        finish(Outcome::downloadFailed);
        return;
    }
    downloading_ = std::move(staging);
    digest_ = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    QNetworkReply* const reply = get(release.url);
    const qint64 length = release.length;
    // Each handler that aborts does so last: abort() finishes the reply at once.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, length] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || (status.toInt() >= 300 && status.toInt() < 400)) return;  // a redirect's own
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        // A wrong status or length ends the download before its body is fetched. A server may
        // leave the length out; the count of bytes below then decides.
        if (status.toInt() != 200 || (declared.isValid() && declared.toLongLong() != length)) reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, length] {
        const QByteArray chunk = reply->readAll();
        // The size is tested before writing, so the file cannot grow past the signed length: with
        // 90 of 100 bytes stored, a chunk of 11 aborts. A short write, as on a full disk, aborts
        // too.
        if (downloading_->size() + chunk.size() > length || downloading_->write(chunk) != chunk.size()) {
            reply->abort();
            return;
        }
        // Reached only by bytes that were written, so the digest and the file stay in step.
        digest_->addData(chunk);
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, release] { finishDownload(reply, release); });
}

void FeedUpdater::finishDownload(QNetworkReply* reply, const Release& release) {
    reply->deleteLater();
    // Removed with its file unless it is verified.
    std::unique_ptr<QTemporaryFile> staging = std::move(downloading_);
    const std::unique_ptr<QCryptographicHash> digest = std::move(digest_);
    if (!succeeded(reply)) {
        finish(Outcome::downloadFailed);
        return;
    }
    // Takes in whatever arrived after the last readyRead; often this is empty.
    const QByteArray rest = reply->readAll();
    digest->addData(rest);
    // Flushed first so that size() counts the buffered bytes. A download that stopped early is
    // caught here.
    if (staging->write(rest) != rest.size() || !staging->flush() || staging->size() != release.length) {
        finish(Outcome::downloadFailed);
        return;
    }
    if (digest->result() != release.sha256) {
        finish(Outcome::notGenuine);
        return;
    }
    staging->close();
    verified_ = std::move(staging);
    verifiedVersion_ = release.version;
    verifiedDigest_ = release.sha256;
    // checking_ is still set while the application is asked, so a checkNow from inside its
    // callback answers busy and starts no second check.
    offer();
    finish(Outcome::offered);
}

void FeedUpdater::offer() {
    // The application may keep the function for hours; once the updater is gone, calling it does
    // nothing.
    const QPointer<FeedUpdater> self(this);
    const InstallNow installNow = [self] {
        if (self) self->install();
    };
    // With no callback the release counts as not taken, and the next check offers it again.
    const bool taken = readyToInstall_ && readyToInstall_(installNow);
    taken_ = taken && verified_;  // the application may have installed it already
}

void FeedUpdater::install() {
    if (!verified_) return;
    // Taking the file out of verified_ makes a second call do nothing. If the hash below no longer
    // matches, the file is deleted on return and the next check begins with the feed again.
    std::unique_ptr<QTemporaryFile> staged = std::move(verified_);
    taken_ = false;
    // Hours may have passed since the download: what replaces the program is hashed again
    // just before, and a file changed meanwhile is removed instead.
    QFile file(staged->fileName());
    QCryptographicHash digest(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !digest.addData(&file) || digest.result() != verifiedDigest_)
        return;
    file.close();
    install_(std::move(staged), verifiedVersion_);
}

FeedUpdater::Install FeedUpdater::replaceProgram(QString installedProgram, Relaunch relaunch) {
    return [installedProgram, relaunch](std::unique_ptr<QTemporaryFile> staged, const QString&) {
        // Removed with its file unless the rename moved it.
        const QByteArray from = QFile::encodeName(staged->fileName());
        const QByteArray to = QFile::encodeName(installedProgram);
        // A temporary file is made for its owner alone and without the right to execute, hence the
        // chmod. The rename then replaces the program in one step, so its path leads to either the
        // old or the new one, and a failure keeps the old.
        if (::chmod(from.constData(), 0755) != 0 || std::rename(from.constData(), to.constData()) != 0)
            return;
        staged->setAutoRemove(false);
        relaunch(installedProgram);
    };
}

// The state is cleared before the signal, so a listener may call checkNow straight away.
void FeedUpdater::finish(Outcome outcome) {
    checking_ = false;
    inFlight_ = nullptr;
    emit checked(outcome);
}
