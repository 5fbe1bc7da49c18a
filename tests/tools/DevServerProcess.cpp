/*
 * Starts the dev server as a child process, learns its address from the first line it prints, and
 * sends it blocking HTTP requests. The constructor creates the HTTP client only after reading that
 * line, so callers check started() before they make a request. Answers pass through replyOf into a
 * plain Reply, and state and pair are built on the same request methods. The destructor ends the
 * process and waits for it.
 */
#include "DevServerProcess.h"

#include <httplib.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

DevServerProcess::Reply replyOf(const httplib::Result& result) {
    // A request that got no answer, such as one whose connection was dropped, becomes status 0,
    // which no HTTP answer has.
    if (!result) return {};
    return DevServerProcess::Reply{result->status, result->body, result->get_header_value("Location"),
                                   result->get_header_value("Set-Cookie")};
}

}  // namespace

QJsonObject DevServerProcess::Reply::json() const {
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

DevServerProcess::DevServerProcess(const QStringList& arguments) {
    process_.setProgram(QStringLiteral(QUILLO_DEV_SERVER));
    // Port 0 has a free port picked; the printed address tells which.
    process_.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    process_.start();
    // The limit is a safety net for a server that never starts, not a timing check.
    while (process_.state() != QProcess::NotRunning && !process_.canReadLine())
        process_.waitForReadyRead(30'000);
    if (!process_.canReadLine()) return;
    base_ = QUrl(QString::fromUtf8(process_.readLine()).trimmed());
    http_ = std::make_unique<httplib::Client>("127.0.0.1", base_.port());
}

DevServerProcess::~DevServerProcess() {
    process_.terminate();
    process_.waitForFinished(30'000);
}

DevServerProcess::Reply DevServerProcess::get(const std::string& target, const std::string& cookie) {
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return replyOf(http_->Get(target.c_str(), headers));
}

DevServerProcess::Reply DevServerProcess::postAsMac(const std::string& path, const std::string& body,
                                                    const std::string& token) {
    httplib::Headers headers{{"Accept", "application/json"}, {"User-Agent", "QuilloForMac/2.4.1"}};
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return replyOf(http_->Post(path.c_str(), headers, body, "application/json"));
}

DevServerProcess::Reply DevServerProcess::post(const std::string& path, const QJsonValue& body) {
    const QByteArray json =
        body.isArray() ? QJsonDocument(body.toArray()).toJson() : QJsonDocument(body.toObject()).toJson();
    return replyOf(http_->Post(path.c_str(), json.toStdString(), "application/json"));
}

QJsonObject DevServerProcess::state() {
    return get("/dev/state").json();
}

// Plays both halves of pairing. The Mac's half is a random code of 32 hex digits; the connect
// page's redirect adds a one-time code, and both go to the connect endpoint for the token. An
// answer without a token gives an empty string.
QString DevServerProcess::pair(const QString& name) {
    QString code;
    for (int i = 0; i < 32; ++i)
        code += QStringLiteral("0123456789abcdef").at(QRandomGenerator::global()->bounded(16));
    QUrlQuery query{{QStringLiteral("code"), code}, {QStringLiteral("name"), name}};
    const Reply page =
        get("/settings/integrations/mac/connect?" + query.toString(QUrl::FullyEncoded).toStdString());
    const QString oneTime =
        QUrlQuery(QUrl(QString::fromStdString(page.location))).queryItemValue(QStringLiteral("code"));
    const QJsonObject body{{QStringLiteral("code"), code}, {QStringLiteral("oneTime"), oneTime}};
    const Reply connected = postAsMac("/api/mac/connect", QJsonDocument(body).toJson().toStdString());
    return connected.json()
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("token"))
        .toString();
}
