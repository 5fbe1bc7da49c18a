/*
 * Builds the answers that the server's handlers return, leaving the sending to DevServer. Only
 * broken() fills in violation, which DevServer counts; a plain refusal() is never counted.
 */
#include "DevAnswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray compact(const QJsonValue& value) {
    // A value that is neither array nor object comes out as {}, because toObject() gives an empty
    // object for it. data() wraps its value in an object first, so a bare number or null survives
    // there.
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

}  // namespace

DevAnswer DevAnswer::data(const QJsonValue& value) {
    return DevAnswer{200, compact(QJsonObject{{QStringLiteral("data"), value}})};
}

DevAnswer DevAnswer::json(const QJsonValue& value, int status) {
    return DevAnswer{status, compact(value)};
}

DevAnswer DevAnswer::refusal(int status, const QString& code, const QString& message) {
    return json(QJsonObject{{QStringLiteral("error"), message}, {QStringLiteral("code"), code}}, status);
}

DevAnswer DevAnswer::broken(const WireFault& fault) {
    DevAnswer answer = refusal(422, fault.code, fault.message);
    answer.violation = fault;
    return answer;
}

DevAnswer DevAnswer::redirect(const QString& location) {
    return DevAnswer{302, {}, {}, {{"Location", location.toStdString()}}};
}

DevAnswer DevAnswer::html(const QString& page, int status) {
    return DevAnswer{status, page.toUtf8(), "text/html; charset=utf-8"};
}
