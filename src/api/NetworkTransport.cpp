#include "NetworkTransport.h"

#include "APIClient.h"
#include "ServerOrigin.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <memory>

namespace {

APIError pastDeadline() {
    return APIError{0, QStringLiteral("UNREACHABLE"), QStringLiteral("Quillo didn't answer in time.")};
}

APIError notPrivate() {
    return APIError{0, QStringLiteral("UNREACHABLE"),
                    QStringLiteral("Quillo's address isn't secure, so Wickly didn't contact it.")};
}

APIError sentElsewhere() {
    return APIError{0, QStringLiteral("UNREACHABLE"),
                    QStringLiteral("Quillo's answer pointed to another server, so Wickly didn't follow it.")};
}

constexpr qint64 readAhead = 1024 * 1024;

APIError tooLarge() {
    return APIError{0, QStringLiteral("UNREACHABLE"), QStringLiteral("Quillo's answer was too large.")};
}

// Transport-level failures: no usable answer came, whatever status line was seen.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    // Qt numbers connection and proxy errors below ContentAccessDenied and errors drawn from HTTP
    // statuses from there up. A refused connection is therefore a transport failure, while a 404
    // is an answer.
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// The coroutine can resume from within the reply's own finished signal, where Qt forbids deleting
// the reply directly; deletion waits for the event loop.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

}  // namespace

NetworkTransport::NetworkTransport(QUrl base, QNetworkAccessManager& session, VersionSource appVersion,
                                   std::chrono::milliseconds deadline)
    : base_(std::move(base)), session_(&session), appVersion_(std::move(appVersion)), deadline_(deadline) {}

QNetworkRequest NetworkTransport::request(const QString& path, const std::optional<QString>& token) const {
    QNetworkRequest request(APIClient::endpoint(base_, path));
    // This limit starts over whenever bytes move, so it only catches a stalled transfer; the timer
    // in post() bounds the whole exchange.
    request.setTransferTimeout(timeoutMilliseconds);
    // Redirects are vetted one by one in post(): the token never follows one to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", (QStringLiteral("QuilloForMac/") + appVersion_()).toUtf8());
    if (token) request.setRawHeader("Authorization", (QStringLiteral("Bearer ") + *token).toUtf8());
    return request;
}

QCoro::Task<Result<HttpAnswer, APIError>> NetworkTransport::post(QString path, QJsonObject body,
                                                                 std::optional<QString> token) {
    const QNetworkRequest outgoing = request(path, token);
    if (!keepsTokenPrivate(outgoing.url())) co_return std::unexpected(notPrivate());
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(session_->post(outgoing, bytes));
    auto leftOrigin = std::make_shared<bool>(false);
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(),
                     [origin = outgoing.url(), leftOrigin, reply = reply.get()](const QUrl& next) {
                         if (isSameOrigin(next, origin)) {
                             emit reply->redirectAllowed();
                         } else {
                             *leftOrigin = true;
                             reply->abort();
                         }
                     });
    // The answer is read as it arrives and counted, whatever length it announces, so that a
    // server cannot fill this computer's memory.
    QByteArray answer;
    bool overCap = false;
    const auto takeOrRefuse = [&answer, &overCap, raw = reply.get()] {
        if (overCap) return;
        const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
        if ((announced.isValid() && announced.toLongLong() > maxAnswerBytes) ||
            answer.size() + raw->bytesAvailable() > maxAnswerBytes) {
            overCap = true;
            raw->abort();
            return;
        }
        answer += raw->readAll();
    };
    // The network thread takes no more than a little ahead of the reading, or a fast server
    // could have it hold a whole answer meanwhile. Qt hears the limit only once the request
    // has started, and before the answer is the earliest time it can.
    QObject::connect(reply.get(), &QNetworkReply::requestSent, reply.get(),
                     [raw = reply.get()] { raw->setReadBufferSize(readAhead); });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), takeOrRefuse);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), takeOrRefuse);
    // The reply owns the timer, so it can never fire at a reply that is gone.
    auto* const deadline = new QTimer(reply.get());
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    deadline->start(deadline_);
    co_await reply.get();

    if (*leftOrigin) co_return std::unexpected(sentElsewhere());
    takeOrRefuse();
    if (overCap) co_return std::unexpected(tooLarge());
    const bool aborted = reply->error() == QNetworkReply::OperationCanceledError;
    if (aborted && !deadline->isActive()) co_return std::unexpected(pastDeadline());
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(reply->error()) || !statusAttribute.isValid()) {
        co_return std::unexpected(APIError{0, QStringLiteral("UNREACHABLE"), reply->errorString()});
    }
    co_return HttpAnswer{statusAttribute.toInt(), std::move(answer)};
}
