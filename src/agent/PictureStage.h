#pragma once

#include "api/TimeForms.h"
#include "async/Result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <expected>
#include <functional>

class QNetworkAccessManager;

// Why a picture could not be staged: its download failed, or no staging folder took it.
enum class PictureStageError { download, save };

// Downloads a claimed text's picture and stages it as a file where Messages can read it.
// Files are only ever written under the staging folders, in a folder per text, under cleaned
// names; files there older than an hour are swept away at the next save.
class PictureStage {
public:
    static constexpr qint64 liveMaxBytes = 10'485'760;
    static constexpr int timeoutMilliseconds = 60'000;

    // `server`: the Quillo server the texts come from.
    PictureStage(QUrl server, QNetworkAccessManager& session, qint64 maxBytes, QStringList folders,
                 std::function<Instant()> now,
                 std::chrono::milliseconds deadline = std::chrono::milliseconds(timeoutMilliseconds));

    // The picture's bytes: https (or plain http to this machine) only, from this machine only
    // when the server is on it too, status exactly 200, at most maxBytes, not empty, all of
    // them by the deadline. Redirects may not lead anywhere the first URL could not.
    QCoro::Task<Result<QByteArray, PictureStageError>> download(QString url, qint64 bytes) const;
    // The picture's own name cleaned to letters, digits, ".", "_" and "-", else the text id's.
    static QString fileName(const QString& name, const QString& textId);
    // Sweeps the folders, then writes the file into a folder of the text's own (created 0700)
    // under the first staging folder that takes it: a later text's picture of the same name
    // never replaces one Messages may not have copied yet.
    std::expected<QUrl, PictureStageError> save(const QByteArray& bytes, const QString& name,
                                                const QString& textId) const;

    static bool isAllowedPictureURL(const QUrl& url, const QUrl& server);
    // $HOME/Library/Messages/Attachments/Wickly, then $HOME/Pictures/Wickly.
    static QStringList standardFolders();
    // The session pictures are downloaded with: no cookies kept or sent, nothing cached.
    static QNetworkAccessManager& sharedSession();

private:
    void sweep() const;

    QUrl server_;
    QNetworkAccessManager* session_;
    qint64 maxBytes_;
    QStringList folders_;
    std::function<Instant()> now_;
    std::chrono::milliseconds deadline_;
};
