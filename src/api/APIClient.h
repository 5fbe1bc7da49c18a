#pragma once

#include "APIError.h"
#include "CheckIn.h"
#include "CheckInAnswer.h"
#include "ClaimedText.h"
#include "Connected.h"
#include "CopyBatch.h"
#include "PauseFor.h"
#include "Report.h"
#include "ReportAnswer.h"
#include "async/Result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

// The only code that talks HTTP to Quillo's server: each operation is one JSON POST under
// `base`, answered by the decoded record or an APIError fit to show the user. It retries
// nothing and keeps no state between calls but whether it was revoked. The session must
// outlive every call.
//
// Every request ends by its deadline: one still unfinished then, however steadily its bytes
// come, is aborted and answered UNREACHABLE with status 0.
class APIClient {
public:
    using VersionSource = std::function<QString()>;

    static constexpr std::chrono::milliseconds defaultDeadline{60'000};

    APIClient(QUrl base, std::optional<QString> token, QNetworkAccessManager& session,
              VersionSource appVersion, std::chrono::milliseconds deadline = defaultDeadline);

    QCoro::Task<Result<Connected, APIError>> connect(QString code, QString oneTime) const;
    QCoro::Task<Result<CheckInAnswer, APIError>> checkIn(CheckIn checkIn) const;
    QCoro::Task<Result<std::vector<ClaimedText>, APIError>> claim() const;
    // A 2xx answer that does not read is an empty ReportAnswer, not an error.
    QCoro::Task<Result<ReportAnswer, APIError>> report(QString textId, Report report) const;
    QCoro::Task<Result<qint64, APIError>> sendCopies(CopyBatch batch) const;
    // Any 2xx answer is success; its body is not read.
    QCoro::Task<Result<void, APIError>> pause(std::optional<PauseFor> until) const;

    // After a sign-out the token is dead: from then on every operation answers 401 SIGNED_OUT
    // at once and sends nothing. Requests already under way go on.
    void revoke() const { revoked_ = true; }
    bool revoked() const { return revoked_; }

    const QUrl& base() const { return base_; }

    // The request a post to `path` sends: URL, time-out and headers in their order.
    QNetworkRequest request(const QString& path) const;

    // `path` (beginning "/") joined under `base`, keeping any path the base carries.
    static QUrl endpoint(const QUrl& base, const QString& path);
    // "/api/mac/texts/<id>/report" with the id percent-encoded but for letters, marks,
    // digits and "-".
    static QString reportPath(const QString& textId);

    static constexpr int timeoutMilliseconds = 30'000;

private:
    QCoro::Task<Result<QByteArray, APIError>> post(QString path, QJsonObject body) const;

    QUrl base_;
    std::optional<QString> token_;
    QNetworkAccessManager* session_;
    VersionSource appVersion_;
    std::chrono::milliseconds deadline_;
    mutable bool revoked_ = false;
};
