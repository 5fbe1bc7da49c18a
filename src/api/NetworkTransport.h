#pragma once

#include "APITransport.h"

#include <QNetworkRequest>
#include <QUrl>
#include <chrono>
#include <functional>

class QNetworkAccessManager;

// The only code that talks HTTP to Quillo's server: each request is one JSON POST under
// `base` on a shared session, which must outlive every call.
//
// Every request ends by its deadline: one still unfinished then, however steadily its bytes
// come, is aborted and answered UNREACHABLE with status 0. So is one whose answer grows past
// maxAnswerBytes, counted as it arrives: "Quillo's answer was too large."
class NetworkTransport final : public APITransport {
public:
    using VersionSource = std::function<QString()>;

    static constexpr std::chrono::milliseconds defaultDeadline{60'000};
    static constexpr int timeoutMilliseconds = 30'000;
    static constexpr qint64 maxAnswerBytes = 16 * 1024 * 1024;

    NetworkTransport(QUrl base, QNetworkAccessManager& session, VersionSource appVersion,
                     std::chrono::milliseconds deadline = defaultDeadline);

    QCoro::Task<Result<HttpAnswer, APIError>> post(QString path, QJsonObject body,
                                                   std::optional<QString> token) override;

    // The request a post to `path` sends: URL, time-out and headers in their order.
    QNetworkRequest request(const QString& path, const std::optional<QString>& token) const;

private:
    QUrl base_;
    QNetworkAccessManager* session_;
    VersionSource appVersion_;
    std::chrono::milliseconds deadline_;
};
