#include "PictureStage.h"

#include "api/ServerOrigin.h"
#include "platform/PrivateFolder.h"
#include "platform/PrivateRequest.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>
#include <memory>

namespace {

const QString nameAlphabet =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-");
constexpr qsizetype longestName = 200;

QString clean(const QString& text) {
    QString kept;
    for (const QChar c : text) {
        if (nameAlphabet.contains(c)) kept += c;
    }
    return kept;
}

// A cookie jar that keeps nothing and offers nothing.
class NoCookies final : public QNetworkCookieJar {
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// A host that names this computer: a loopback one, or the unspecified address, which connects here.
bool isThisComputer(const QString& host) {
    if (isLoopbackHost(host)) return true;
    const QHostAddress address(host);
    return address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6);
}

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

}  // namespace

PictureStage::PictureStage(QUrl server, QNetworkAccessManager& session, qint64 maxBytes, QStringList folders,
                           std::function<Instant()> now, std::chrono::milliseconds deadline)
    : server_(std::move(server)),
      session_(&session),
      maxBytes_(maxBytes),
      folders_(std::move(folders)),
      now_(std::move(now)),
      deadline_(deadline) {
    // Folders a past run or another umask left open are narrowed at once.
    for (const QString& folder : folders_)
        PrivateFolder::narrow(folder);
}

QNetworkAccessManager& PictureStage::sharedSession() {
    static QNetworkAccessManager* const session = [] {
        auto* manager = new QNetworkAccessManager;
        manager->setCookieJar(new NoCookies);
        return manager;
    }();
    return *session;
}

QStringList PictureStage::standardFolders() {
    return {QDir::home().filePath(QStringLiteral("Library/Messages/Attachments/Wickly")),
            QDir::home().filePath(QStringLiteral("Pictures/Wickly"))};
}

bool PictureStage::isAllowedPictureURL(const QUrl& url, const QUrl& server) {
    if (!keepsTokenPrivate(url)) return false;
    // This computer's own services are reached only for a server on this computer: any other
    // server could otherwise have them read and their answers sent out as a picture.
    return !isThisComputer(url.host()) || isLoopbackHost(server.host());
}

QCoro::Task<Result<QByteArray, PictureStageError>> PictureStage::download(QString url, qint64 bytes) const {
    const auto failed = std::unexpected(PictureStageError::download);
    if (bytes > maxBytes_) co_return failed;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || !isAllowedPictureURL(parsed, server_)) co_return failed;

    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        session_->get(privateRequest(parsed, timeoutMilliseconds)));
    QNetworkReply* const raw = reply.get();
    // Owned by the reply, so it never fires at one that is gone.
    auto* const deadline = new QTimer(raw);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, raw, &QNetworkReply::abort);
    deadline->start(deadline_);

    // Every hop must be one the first URL could have been, and never from https to http.
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, parsed, server = server_](const QUrl& next) {
        const bool downgrade = parsed.scheme().toLower() == u"https" && next.scheme().toLower() != u"https";
        if (isAllowedPictureURL(next, server) && !downgrade) {
            emit raw->redirectAllowed();
        } else {
            raw->abort();
        }
    });
    bool refused = false;
    QByteArray body;
    const qint64 maxBytes = maxBytes_;
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&, raw] {
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || (status.toInt() >= 300 && status.toInt() < 400))
            return;  // a redirect's own answer
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (status.toInt() != 200 || (length.isValid() && length.toLongLong() > maxBytes)) {
            refused = true;
            raw->abort();
        } else if (length.isValid() && length.toLongLong() > 0) {
            body.reserve(length.toLongLong());
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&, raw] {
        if (refused) return;
        body += raw->readAll();
        if (body.size() > maxBytes) {
            refused = true;
            raw->abort();
        }
    });
    co_await raw;
    if (refused || raw->error() != QNetworkReply::NoError) co_return failed;
    if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) co_return failed;
    body += raw->readAll();
    if (body.isEmpty() || body.size() > maxBytes_) co_return failed;
    co_return body;
}

QString PictureStage::fileName(const QString& name, const QString& textId) {
    const QString cleaned = clean(name);
    if (!name.contains(u'/') && !name.startsWith(u'.') && !cleaned.isEmpty() && !cleaned.startsWith(u'.') &&
        cleaned.size() <= longestName) {
        return cleaned;
    }
    const QString fromId = clean(textId) + QStringLiteral(".jpg");
    if (!fromId.startsWith(u'.') && fromId.size() <= longestName) return fromId;
    return QStringLiteral("picture.jpg");
}

void PictureStage::sweep() const {
    const QDateTime cutOff = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count() - 3'600'000);
    const auto sweepFiles = [&cutOff](const QString& folder) {
        bool removed = false;
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            const QDateTime modified = entry.lastModified();
            if (entry.isFile() && modified.isValid() && modified < cutOff)
                removed = QFile::remove(entry.filePath()) || removed;
        }
        return removed;
    };
    for (const QString& folder : folders_) {
        sweepFiles(folder);
        // The texts' own folders: emptied of old files, and removed once the sweep emptied them.
        const QFileInfoList texts =
            QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo& text : texts) {
            if (text.isSymLink()) continue;
            if (sweepFiles(text.filePath())) QDir(folder).rmdir(text.fileName());
        }
    }
}

std::expected<QUrl, PictureStageError> PictureStage::save(const QByteArray& bytes, const QString& name,
                                                          const QString& textId) const {
    sweep();
    QString textFolder = clean(textId);
    while (textFolder.startsWith(u'.'))
        textFolder.remove(0, 1);
    if (textFolder.isEmpty() || textFolder.size() > longestName)
        return std::unexpected(PictureStageError::save);
    for (const QString& folder : folders_) {
        QDir().mkdir(folder);
        if (!PrivateFolder::narrow(folder)) continue;
        const QString own = QDir(folder).filePath(textFolder);
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        QDir().mkdir(own, ownerOnly);
        QFile::setPermissions(own, ownerOnly);
        const QFileInfo ownInfo(own);
        if (!ownInfo.isDir() || ownInfo.isSymLink()) continue;
        QSaveFile file(QDir(own).filePath(name));
        if (!file.open(QIODevice::WriteOnly)) continue;
        if (file.write(bytes) != bytes.size() || !file.commit()) continue;
        PrivateFolder::narrowFile(file.fileName());
        return QUrl::fromLocalFile(file.fileName());
    }
    return std::unexpected(PictureStageError::save);
}
