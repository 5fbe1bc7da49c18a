/*
 * Starts the dev server as a child process, learns its address from the first line it prints, and
 * then talks to it over HTTP. Each request is made to look synchronous: it is sent, the shared
 * EventWait runs until the reply has finished, and the outcome comes back as a value or an error
 * text. The EventWait is held by reference, so it must outlive this object.
 */
#include "QuilloStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>

using namespace std::chrono_literals;

std::expected<std::unique_ptr<QuilloStandIn>, QString> QuilloStandIn::start(
    const QString& program, const QString& seedFile, const QProcessEnvironment& environment,
    const QString& logFolder, EventWait& wait, const QStringList& options) {
    std::unique_ptr<QuilloStandIn> server(new QuilloStandIn(wait));
    // Port 0 lets the system pick a free port, which is why the address has to be read from the
    // output below.
    auto process = GroupProcess::start({
        .program = program,
        .arguments =
            QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--seed"), seedFile} +
            options,
        .environment = environment,
        .logFolder = logFolder,
        .name = QStringLiteral("quillo-dev-server"),
        .input = {},
    });
    if (!process) return std::unexpected(process.error());
    server->process_ = std::move(*process);
    const GroupProcess& running = *server->process_;
    // An early exit ends the wait at once instead of using up the 10 seconds. Running is checked
    // again afterwards because a server that printed a line and then ended is a failure too.
    if (!wait.until(10s, [&] { return running.output().contains(u'\n') || !running.running(); }) ||
        !running.running())
        return std::unexpected(QStringLiteral("the dev server did not start: ") + running.errorTail());
    server->base_ = QUrl(running.output().section(u'\n', 0, 0).trimmed());
    // A blank first line gives an empty QUrl, which is not valid, so it fails here as well.
    if (!server->base_.isValid())
        return std::unexpected(QStringLiteral("the dev server printed no base URL"));
    return server;
}

std::expected<QJsonObject, QString> QuilloStandIn::state(std::chrono::seconds limit) {
    QNetworkRequest request(base_.resolved(QUrl(QStringLiteral("/dev/state"))));
    // Qt's transfer timeout counts time without progress, while the wait below bounds the whole
    // request. The 5 seconds on top let Qt's own timeout end a silent request first, with its
    // error text.
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(limit).count()));
    QNetworkReply* reply = network_.get(request);
    wait_.until(limit + 5s, [&] { return reply->isFinished(); });
    // The reply is deleted only when control is back in the event loop, so it can still be read
    // below, and every return path is covered.
    reply->deleteLater();
    if (!reply->isFinished()) return std::unexpected(QStringLiteral("the dev server's state did not come"));
    if (reply->error() != QNetworkReply::NoError)
        return std::unexpected(QStringLiteral("the dev server's state: ") + reply->errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &error);
    // A parse failure leaves a null document, so this one test catches broken JSON as well as an
    // array.
    if (!document.isObject())
        return std::unexpected(QStringLiteral("the dev server's state is no JSON object"));
    return document.object();
}

std::expected<void, QString> QuilloStandIn::post(const QString& path, const QJsonDocument& body) {
    QNetworkRequest request(base_.resolved(QUrl(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(10'000);
    QNetworkReply* reply = network_.post(request, body.toJson(QJsonDocument::Compact));
    wait_.until(15s, [&] { return reply->isFinished(); });
    reply->deleteLater();
    if (!reply->isFinished()) return std::unexpected(QStringLiteral("%1 did not answer").arg(path));
    if (reply->error() != QNetworkReply::NoError)
        return std::unexpected(QStringLiteral("%1: %2").arg(path, reply->errorString()));
    return {};
}

std::expected<std::optional<QuilloStandIn::Mac>, QString> QuilloStandIn::mac() {
    const auto read = state();
    if (!read) return std::unexpected(read.error());
    const QJsonArray devices = read->value(QStringLiteral("devices")).toArray();
    // No device yet is an ordinary answer, kept apart from a state that could not be read. With
    // several devices the last one listed counts, and a missing counter reads as 0.
    if (devices.isEmpty()) return std::nullopt;
    const QJsonObject device = devices.last().toObject();
    return Mac{
        .checkIns = device.value(QStringLiteral("checkIns")).toInt(),
        .pagesServed = device.value(QStringLiteral("pagesServed")).toInt(),
    };
}

std::expected<QString, QString> QuilloStandIn::redirectOf(const QUrl& page) {
    QNetworkRequest request(page);
    // Qt 6 follows redirects by default, which would hide the Location header this method is
    // after.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(10'000);
    QNetworkReply* reply = network_.get(request);
    wait_.until(15s, [&] { return reply->isFinished(); });
    reply->deleteLater();
    if (!reply->isFinished())
        return std::unexpected(QStringLiteral("%1 did not answer").arg(page.toString()));
    // The Location alone decides: a page that answers normally but redirects nowhere is still an
    // error here.
    const QString location = QString::fromUtf8(reply->rawHeader("Location"));
    if (location.isEmpty())
        return std::unexpected(
            QStringLiteral("%1 sent the browser nowhere (%2)").arg(page.path(), reply->errorString()));
    return location;
}
