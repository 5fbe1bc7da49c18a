#pragma once

#include "SignatureCheck.h"
#include "platform/UpdateFramework.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QCryptographicHash;
class QNetworkReply;
class QTemporaryFile;

// The update framework. Reads a small JSON feed over https (docs/updates.md) whose release is
// vouched for by one Ed25519 signature over its version, length and SHA-256 together; only a
// signed, newer release is streamed into a staging file beside what it replaces, and only a file
// of the signed length and digest is offered. On Linux installing renames the staging file over
// the program in one step, so the program on disk is always either the old one or the whole new
// one; on a Mac the release is an archive of the bundle, which BundleInstaller swaps in.
//
// A refused feed, download or signature ends the check silently: the staging file is removed
// and the next check tries again. An offer the application declines stays staged (not
// executable) and is offered again at the next check without downloading it again; it is
// removed when the updater is destroyed.
class FeedUpdater final : public QObject, public UpdateFramework {
    Q_OBJECT

public:
    // How one check ended.
    enum class Outcome {
        offered,         // a verified update was handed to the application
        alreadyOffered,  // the application holds an earlier offer; nothing was fetched
        upToDate,        // the feed names no newer version
        busy,            // a check was already under way
        notConfigured,   // the settings are not an https feed with a host, a 32-byte key and an interval
        noFeed,          // the feed could not be fetched
        badFeed,         // the feed is not a valid release document
        downloadFailed,  // the release did not arrive whole, or had another length
        notGenuine,      // the signature does not verify, or the file is not the one it vouches for
    };
    Q_ENUM(Outcome)

    static constexpr qint64 liveMaxBytes = 256 * 1024 * 1024;
    static constexpr qint64 maxFeedBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds transferTimeout{60'000};

    // Starts `program` with this process's arguments and --relaunched and, once it runs, ends
    // this process's event loop. The new process waits for this one to give up the single
    // instance's place instead of handing over to it.
    using Relaunch = std::function<void(const QString& program)>;
    // Puts the verified release file `staged`, the release of the signed `version`, in the place
    // of what it replaces and starts it anew. The file is removed when `staged` is destroyed,
    // unless the installation moved it.
    using Install = std::function<void(std::unique_ptr<QTemporaryFile> staged, const QString& version)>;
    static inline const QString relaunchedArgument = QStringLiteral("--relaunched");
    static void relaunchApplication(const QString& program);

    // One release as the feed names it, checked field by field.
    struct Release {
        QString version;
        QUrl url;  // https, with a host
        qint64 length = 0;
        QByteArray sha256;     // 32 bytes
        QByteArray signature;  // 64 bytes, over `statement(...)`

        bool operator==(const Release&) const = default;
    };

    // The release a feed document names, its `url` resolved against `feed`; none unless every
    // field is well formed and the length is at most `maxBytes`. The signature is not checked.
    static std::optional<Release> readRelease(const QByteArray& body, const QUrl& feed, qint64 maxBytes);

    // The text a release's signature covers (docs/updates.md says how a maintainer signs it).
    static QByteArray statement(const QString& version, qint64 length, const QByteArray& sha256,
                                const QString& platform);
    // The platform this build installs on, as the statement names it: "linux-x86_64",
    // "linux-arm64", "macos-universal". A release signed for another is refused.
    static QString buildPlatform();

    // `installedProgram` is the file an update replaces; its folder holds the staging file.
    // Installing renames the release over it, makes it executable and runs `relaunch`.
    // `signatureHolds` checks the feed's signature.
    FeedUpdater(Settings settings, QString currentVersion, QNetworkAccessManager& session,
                SignatureCheck signatureHolds,
                QString installedProgram = QCoreApplication::applicationFilePath(),
                Relaunch relaunch = relaunchApplication, qint64 maxBytes = liveMaxBytes);
    // `installed` is the file or folder an update replaces; its folder holds the staging file.
    // Installing hands the release to `install`.
    FeedUpdater(Settings settings, QString currentVersion, QNetworkAccessManager& session,
                SignatureCheck signatureHolds, QString installed, Install install,
                qint64 maxBytes = liveMaxBytes);
    ~FeedUpdater() override;

    // Checks once at the next turn of the event loop, then every check interval (never when the
    // settings are not usable). A second call does nothing.
    void start(ReadyToInstall readyToInstall) override;
    // Checks the feed now; every call ends with one `checked`.
    void checkNow();

signals:
    void checked(FeedUpdater::Outcome outcome);

private:
    void readFeed(QNetworkReply* reply);
    void download(const Release& release);
    void finishDownload(QNetworkReply* reply, const Release& release);
    void offer();
    void install();
    static Install replaceProgram(QString installedProgram, Relaunch relaunch);
    void finish(Outcome outcome);
    QNetworkReply* get(const QUrl& url);
    bool isConfigured() const;

    Settings settings_;
    QString currentVersion_;
    QNetworkAccessManager* session_;
    SignatureCheck signatureHolds_;
    QString installed_;
    Install install_;
    qint64 maxBytes_;

    bool started_ = false;
    ReadyToInstall readyToInstall_;
    QTimer timer_;
    bool checking_ = false;
    QPointer<QNetworkReply> inFlight_;
    std::unique_ptr<QTemporaryFile> downloading_;
    std::unique_ptr<QCryptographicHash> digest_;
    // The verified release waiting to be installed, and whether the application took it.
    std::unique_ptr<QTemporaryFile> verified_;
    QString verifiedVersion_;
    QByteArray verifiedDigest_;
    bool taken_ = false;
};
