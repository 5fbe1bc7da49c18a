/*
 * Turns the timeline of one send into database changes: changeTimes lists the moments worth acting
 * on, write adds the row as it stands at one of them, and update moves that same row to a later
 * one. Both take their flags from sentAt and deliveredAt, so they agree on any given moment. The
 * JSON pair carries the whole record, timeline included, so the work can be resumed from a copy.
 */
#include "OutgoingRow.h"

#include "ChatDbBuilder.h"
#include "KeptHandle.h"

#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <cmath>

// Sent and delivered moments are pushed back to the row's own, since nothing can show before the
// row exists. Equal moments merge: rowAfter 2, sentAfter 1 and deliveredAfter 5 give 2 and 5, so
// the row is first written already sent.
std::vector<double> OutgoingRow::changeTimes() const {
    std::vector<double> times{rowAfter};
    if (goes) times.push_back(std::max(sentAfter, rowAfter));
    if (goes && deliveredAfter) times.push_back(std::max({*deliveredAfter, sentAfter, rowAfter}));
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

bool OutgoingRow::sentAt(double at) const {
    return goes && sentAfter <= at;
}

// Delivery waits for sending: with sentAfter 4 and deliveredAfter 3 it shows from 4, matching the
// maximum taken in changeTimes.
bool OutgoingRow::deliveredAt(double at) const {
    return sentAt(at) && deliveredAfter && *deliveredAfter <= at;
}

qint64 OutgoingRow::write(ChatDbBuilder& database, double at) const {
    ChatDbBuilder::Message message;
    message.guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    message.fromMe = true;
    message.service = service;
    // The offset is rounded to whole milliseconds before scaling, so the sum stays in integers: an
    // `at` of 1.5 adds 1500 ms, which is 1,500,000,000 ns.
    message.date = ChatDbBuilder::nanosecondsSince2001(0) + (sendTime + std::llround(at * 1000)) * 1'000'000;
    message.destinationCallerId = ownNumber;
    message.account = QStringLiteral("p:") + ownNumber;
    // Messages keeps no U+FFFC in a text's words: the character stands for an attachment.
    message.text =
        picture ? QStringLiteral("\uFFFC") : QString(text).remove(QChar(QChar::ObjectReplacementCharacter));
    message.hasAttachments = picture;
    message.error = error;
    message.sent = sentAt(at);
    message.delivered = deliveredAt(at);
    database.begin();
    // A handle row made for this send keeps the form it was given as its uncanonicalized id.
    const QString kept = KeptHandle::of(handle, region);
    // The handle comes first because both the chat and the message refer to its id.
    message.handleId = database.handleFor(kept, service, handle);
    const qint64 chat = database.chatFor(kept, message.handleId, service);
    const qint64 row = database.addMessage(message, {chat});
    // For a picture, `text` is the file's name; it goes to the attachment, which needs the row id
    // just returned.
    if (picture) database.addAttachment(row, text);
    database.commit();
    return row;
}

// `row` must be the id that write returned; the date and words keep what write gave them.
void OutgoingRow::update(ChatDbBuilder& database, qint64 row, double at) const {
    database.setSentAndDelivered(row, sentAt(at), deliveredAt(at), error);
}

QJsonObject OutgoingRow::toJson() const {
    QJsonObject object{
        {QStringLiteral("handle"), handle},       {QStringLiteral("service"), service},
        {QStringLiteral("text"), text},           {QStringLiteral("picture"), picture},
        {QStringLiteral("ownNumber"), ownNumber}, {QStringLiteral("error"), error},
        {QStringLiteral("goes"), goes},           {QStringLiteral("rowAfter"), rowAfter},
        {QStringLiteral("sentAfter"), sentAfter}, {QStringLiteral("sendTime"), sendTime},
        {QStringLiteral("setClock"), setClock},   {QStringLiteral("region"), region},
    };
    // Left out when there is no delivery, so that fromJson can tell "never" from a delivery at 0
    // seconds.
    if (deliveredAfter) object.insert(QStringLiteral("deliveredAfter"), *deliveredAfter);
    return object;
}

OutgoingRow OutgoingRow::fromJson(const QJsonObject& object) {
    OutgoingRow row;
    row.handle = object.value(QStringLiteral("handle")).toString();
    row.service = object.value(QStringLiteral("service")).toString();
    row.text = object.value(QStringLiteral("text")).toString();
    row.picture = object.value(QStringLiteral("picture")).toBool();
    row.ownNumber = object.value(QStringLiteral("ownNumber")).toString();
    // Missing or mistyped keys become empty, zero or false here.
    row.error = object.value(QStringLiteral("error")).toInteger();
    row.goes = object.value(QStringLiteral("goes")).toBool();
    row.rowAfter = object.value(QStringLiteral("rowAfter")).toDouble();
    row.sentAfter = object.value(QStringLiteral("sentAfter")).toDouble();
    // Milliseconds since 1970 exceed a 32-bit int, so this has to be read as a 64-bit integer.
    row.sendTime = object.value(QStringLiteral("sendTime")).toInteger();
    row.setClock = object.value(QStringLiteral("setClock")).toBool();
    row.region = object.value(QStringLiteral("region")).toString();
    if (object.value(QStringLiteral("deliveredAfter")).isDouble())
        row.deliveredAfter = object.value(QStringLiteral("deliveredAfter")).toDouble();
    return row;
}
