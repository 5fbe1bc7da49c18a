#pragma once

#include "APIError.h"
#include "APITransport.h"
#include "CheckIn.h"
#include "CheckInAnswer.h"
#include "Claimed.h"
#include "Connected.h"
#include "CopyBatch.h"
#include "NetworkTransport.h"
#include "PauseFor.h"
#include "Report.h"
#include "ReportAnswer.h"
#include "async/Result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QUrl>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

// Quillo's API for this Mac: each operation is one JSON POST under `base` through the
// transport, answered by the decoded record or an APIError fit to show the user. It retries
// nothing and keeps no state between calls but whether it was revoked.
class APIClient {
public:
    APIClient(QUrl base, std::optional<QString> token, std::shared_ptr<APITransport> transport);
    // Over HTTP on `session`, which must outlive every call.
    APIClient(QUrl base, std::optional<QString> token, QNetworkAccessManager& session,
              std::function<QString()> appVersion,
              std::chrono::milliseconds deadline = NetworkTransport::defaultDeadline);

    QCoro::Task<Result<Connected, APIError>> connect(QString code, QString oneTime) const;
    QCoro::Task<Result<CheckInAnswer, APIError>> checkIn(CheckIn checkIn) const;
    // The texts that read, and what can be said of those that did not.
    QCoro::Task<Result<Claimed, APIError>> claim() const;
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
    // Whom this client speaks for, without giving the token away: the SHA-256 of the token in
    // hex; empty without a token.
    QString account() const;

    // `path` (beginning "/") joined under `base`, keeping any path the base carries.
    static QUrl endpoint(const QUrl& base, const QString& path);
    // "/api/mac/texts/<id>/report" with the id percent-encoded but for letters, marks,
    // digits and "-".
    static QString reportPath(const QString& textId);

private:
    QCoro::Task<Result<QByteArray, APIError>> post(QString path, QJsonObject body) const;

    QUrl base_;
    std::optional<QString> token_;
    std::shared_ptr<APITransport> transport_;
    mutable bool revoked_ = false;
};
