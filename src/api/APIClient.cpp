/*
 * Turns typed calls into JSON posts through a transport and turns each answer back into a value or
 * an APIError. Calls go through post(), which stops a revoked client, passes transport errors on
 * and makes an APIError of a status outside 200 to 299. A successful body is then read from its
 * `data` envelope, or its content is ignored where success alone matters. The base address is used
 * by the transport, while the token goes along with each request.
 */
#include "APIClient.h"

#include "Copied.h"
#include "HttpReasonPhrase.h"
#include "Pause.h"
#include "Refusal.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <memory>

namespace {

Q_LOGGING_CATEGORY(apiLog, "wickly.api")

const QString badAnswerMessage =
    QStringLiteral("Quillo answered in a way this version of Wickly doesn't understand.");

// The status is fixed at 200 whatever 2xx came: a 204 with an empty body fails to parse and ends
// up here too. Callers tell it from a refusal by the code.
APIError badAnswer() {
    return APIError{200, QStringLiteral("BAD_ANSWER"), badAnswerMessage};
}

// Made locally, without a request, in the same shape as a refusal from the server, so callers
// handle both in one way.
APIError signedOut() {
    return APIError{401, QStringLiteral("SIGNED_OUT"), QStringLiteral("This Mac is signed out of Quillo.")};
}

// The `data` member of an envelope, read as T.
template <typename T>
std::expected<T, DecodeError> readEnvelope(const QByteArray& body) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(DecodeError{parseError.errorString()});
    if (!document.isObject())
        return std::unexpected(DecodeError{QStringLiteral("the body is not a JSON object")});
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    // A null `data` counts as missing, so T::fromJson is only called with a value that is there.
    if (data.isUndefined() || data.isNull())
        return std::unexpected(DecodeError{QStringLiteral("data is missing")});
    return T::fromJson(data, QStringLiteral("data"));
}

// The answer to the request to `path`, read as T. Why an answer did not read goes to the log:
// the user is only told that this version does not understand it.
template <typename T>
std::expected<T, APIError> answerOf(const QString& path, const Result<QByteArray, APIError>& body) {
    // A transport error or refusal passes through unchanged and unlogged here; only a successful
    // answer that does not read becomes BAD_ANSWER.
    if (!body) return std::unexpected(body.error());
    auto record = readEnvelope<T>(*body);
    if (!record) {
        qCWarning(apiLog).noquote() << "The answer to" << path << "does not read:" << record.error().message;
        return std::unexpected(badAnswer());
    }
    return std::move(*record);
}

APIError refusalError(int status, const QByteArray& body) {
    std::optional<Refusal> refusal;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        if (auto read = Refusal::fromJson(document.object())) refusal = *read;
    }
    // Code and message fall back separately. A 502 whose body is an HTML page gives HTTP_502 with
    // the standard phrase, while a JSON refusal with only a code keeps that code and takes the
    // phrase as its message.
    const QString code = refusal && refusal->code ? *refusal->code : QStringLiteral("HTTP_%1").arg(status);
    const QString message = refusal && refusal->error ? *refusal->error : httpReasonPhrase(status);
    return APIError{status, code, message};
}

void appendEscaped(QString& out, char32_t codePoint) {
    const QByteArray utf8 = QString::fromUcs4(&codePoint, 1).toUtf8();
    for (const char byte : utf8) {
        // The cast keeps bytes from 0x80 up from turning negative where char is signed. Two
        // zero-padded digits are needed for a valid escape: a line feed becomes %0A, not %A.
        out += QStringLiteral("%%1").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0')).toUpper();
    }
}

}  // namespace

APIClient::APIClient(QUrl base, std::optional<QString> token, std::shared_ptr<APITransport> transport)
    : base_(std::move(base)), token_(std::move(token)), transport_(std::move(transport)) {}

// `base` is copied into both places, not moved, because the transport is built from it in the same
// argument list.
APIClient::APIClient(QUrl base, std::optional<QString> token, QNetworkAccessManager& session,
                     std::function<QString()> appVersion, std::chrono::milliseconds deadline)
    : APIClient(base, std::move(token),
                std::make_shared<NetworkTransport>(base, session, std::move(appVersion), deadline)) {}

// A stable name for the token that does not reveal it: the same token gives the same 64 hex
// digits, and no token gives an empty string.
QString APIClient::account() const {
    if (!token_) return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(token_->toUtf8(), QCryptographicHash::Sha256).toHex());
}

QUrl APIClient::endpoint(const QUrl& base, const QString& path) {
    QUrl url = base;
    QString joined = base.path(QUrl::FullyEncoded);
    if (!joined.endsWith(u'/')) joined += u'/';
    // `path` must start with a slash, which is dropped here because `joined` already ends in one:
    // /quillo and /api/mac/claim give /quillo/api/mac/claim.
    joined += path.mid(1);
    // Tolerant mode keeps escapes already in the path; decoded mode would turn %2F into %252F.
    url.setPath(joined, QUrl::TolerantMode);
    return url;
}

QString APIClient::reportPath(const QString& textId) {
    QString encoded;
    bool valid = true;
    for (qsizetype i = 0; i < textId.size() && valid; ++i) {
        char32_t codePoint = textId.at(i).unicode();
        // A surrogate pair is joined first, so that its character is escaped as one UTF-8
        // sequence: U+1F600 becomes %F0%9F%98%80.
        if (QChar::isHighSurrogate(codePoint) && i + 1 < textId.size() && textId.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(textId.at(i), textId.at(i + 1));
            ++i;
        } else if (QChar::isSurrogate(codePoint)) {
            valid = false;  // not text at all: the raw id is used
            break;
        }
        // Letters and digits of any script stay as they are; the rest is escaped, so a/b becomes
        // a%2Fb and stays one path segment.
        if (QChar::isLetter(codePoint) || QChar::isMark(codePoint) || QChar::isDigit(codePoint) ||
            codePoint == U'-') {
            encoded += QString::fromUcs4(&codePoint, 1);
        } else {
            appendEscaped(encoded, codePoint);
        }
    }
    return QStringLiteral("/api/mac/texts/") + (valid ? encoded : textId) + QStringLiteral("/report");
}

QCoro::Task<Result<QByteArray, APIError>> APIClient::post(QString path, QJsonObject body) const {
    // Checked before the transport is touched, so a revoked client sends nothing more, its token
    // included.
    if (revoked_) co_return std::unexpected(signedOut());
    const auto answer = co_await transport_->post(std::move(path), std::move(body), token_);
    if (!answer) co_return std::unexpected(answer.error());
    if (answer->status >= 200 && answer->status <= 299) co_return answer->body;
    co_return std::unexpected(refusalError(answer->status, answer->body));
}

QCoro::Task<Result<Connected, APIError>> APIClient::connect(QString code, QString oneTime) const {
    const QJsonObject body{{QStringLiteral("code"), code}, {QStringLiteral("oneTime"), oneTime}};
    const QString path = QStringLiteral("/api/mac/connect");
    co_return answerOf<Connected>(path, co_await post(path, body));
}

QCoro::Task<Result<CheckInAnswer, APIError>> APIClient::checkIn(CheckIn checkIn) const {
    const QString path = QStringLiteral("/api/mac/check-in");
    co_return answerOf<CheckInAnswer>(path, co_await post(path, checkIn.toJson()));
}

QCoro::Task<Result<Claimed, APIError>> APIClient::claim() const {
    const QString path = QStringLiteral("/api/mac/claim");
    co_return answerOf<Claimed>(path, co_await post(path, QJsonObject{}));
}

QCoro::Task<Result<ReportAnswer, APIError>> APIClient::report(QString textId, Report report) const {
    const auto body = co_await post(reportPath(textId), report.toJson());
    if (!body) co_return std::unexpected(body.error());
    // Any 2xx means the report arrived, so a body that does not read gives a default answer
    // instead of an error.
    co_return readEnvelope<ReportAnswer>(*body).value_or(ReportAnswer{});
}

QCoro::Task<Result<qint64, APIError>> APIClient::sendCopies(CopyBatch batch) const {
    const QString path = QStringLiteral("/api/mac/copies");
    auto copied = answerOf<Copied>(path, co_await post(path, batch.toJson()));
    if (!copied) co_return std::unexpected(copied.error());
    co_return copied->watermark;
}

QCoro::Task<Result<void, APIError>> APIClient::pause(std::optional<PauseFor> until) const {
    const QJsonObject request = Pause{until}.toJson();
    const auto body = co_await post(QStringLiteral("/api/mac/pause"), request);
    if (!body) co_return std::unexpected(body.error());
    co_return std::expected<void, APIError>{};
}
