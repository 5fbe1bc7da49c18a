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
#include <expected>
#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

// The only code that talks HTTP to Quillo's server: each operation is one JSON POST under
// `base`, answered by the decoded record or an APIError fit to show the user. It retries
// nothing and keeps no state between calls. The session must outlive every call.
class APIClient {
public:
    using VersionSource = std::function<QString()>;

    APIClient(QUrl base, std::optional<QString> token, QNetworkAccessManager& session,
              VersionSource appVersion);

    QCoro::Task<Result<Connected, APIError>> connect(QString code, QString oneTime) const;
    QCoro::Task<Result<CheckInAnswer, APIError>> checkIn(CheckIn checkIn) const;
    QCoro::Task<Result<std::vector<ClaimedText>, APIError>> claim() const;
    // A 2xx answer that does not read is an empty ReportAnswer, not an error.
    QCoro::Task<Result<ReportAnswer, APIError>> report(QString textId, Report report) const;
    QCoro::Task<Result<qint64, APIError>> sendCopies(CopyBatch batch) const;
    // Any 2xx answer is success; its body is not read.
    QCoro::Task<Result<void, APIError>> pause(std::optional<PauseFor> until) const;

    const QUrl& base() const { return base_; }

    // After a sign-out the token is dead: every call answers 401 at once and sends nothing.
    void revoke() const { revoked_ = true; }
    bool revoked() const { return revoked_; }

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
    mutable bool revoked_ = false;
};
