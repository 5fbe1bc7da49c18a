/*
 * Keeps a queued text's history and writes the text as JSON. step() adds to `road` but leaves the
 * status alone, so whoever changes the status must also record the step. Times not set yet are
 * written as null.
 */
#include "QueuedText.h"

namespace {

QJsonValue timeOrNull(const QDateTime& time) {
    return time.isValid() ? QJsonValue(time.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
}

}  // namespace

// Defined by exclusion: a status added to the enum counts as settled unless it is named here.
bool QueuedText::settled() const {
    return status != Status::queued && status != Status::claimed;
}

// "at" and "step" are inserted last and replace any such keys in `detail`.
void QueuedText::step(const QDateTime& at, const QString& what, QJsonObject detail) {
    detail.insert(QStringLiteral("at"), at.toString(Qt::ISODate));
    detail.insert(QStringLiteral("step"), what);
    road.append(detail);
}

QString QueuedText::word(Status status) {
    // With no default case, compilers can warn when a new status has no word.
    switch (status) {
        case Status::queued:
            return QStringLiteral("queued");
        case Status::claimed:
            return QStringLiteral("claimed");
        case Status::sent:
            return QStringLiteral("sent");
        case Status::failed:
            return QStringLiteral("failed");
        case Status::notIMessage:
            return QStringLiteral("not-imessage");
        case Status::abandoned:
            return QStringLiteral("abandoned");
    }
    return {};
}

QJsonObject QueuedText::toJson() const {
    // The lease shows only while the text is claimed; in any other status it is null, whatever the
    // lease fields still hold.
    QJsonValue lease = QJsonValue::Null;
    if (status == Status::claimed) {
        lease = QJsonObject{{QStringLiteral("id"), leaseId},
                            {QStringLiteral("device"), deviceId},
                            {QStringLiteral("until"), timeOrNull(leaseUntil)}};
    }
    // `delivered` follows from deliveredAt alone, independent of the status.
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("handle"), handle},
        {QStringLiteral("words"), words},
        {QStringLiteral("service"), service},
        {QStringLiteral("name"), name},
        {QStringLiteral("from"), from},
        {QStringLiteral("picture"), picture ? QJsonValue(*picture) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("dueAt"), timeOrNull(dueAt)},
        {QStringLiteral("status"), word(status)},
        {QStringLiteral("settled"), settled()},
        {QStringLiteral("claims"), claims},
        {QStringLiteral("lease"), lease},
        {QStringLiteral("report"), report ? QJsonValue(*report) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("reportedAt"), timeOrNull(reportedAt)},
        {QStringLiteral("delivered"), deliveredAt.isValid()},
        {QStringLiteral("deliveredAt"), timeOrNull(deliveredAt)},
        {QStringLiteral("road"), road},
    };
}
