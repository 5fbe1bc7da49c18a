#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

class ChatDbBuilder;

// The message row a send puts into the database, and its timeline in seconds from the send on
// Messages' clock: when the row is written, when it shows sent and when delivered. What is due
// at the send is written by the script's own process, the rest by a detached settle process.
struct OutgoingRow {
    QString handle;   // as the send gave it
    QString region;   // the Mac's, for the form Messages keeps the handle in
    QString service;  // "iMessage" or "SMS"
    QString text;     // the words, or the file's name for a picture
    bool picture = false;
    QString ownNumber;
    qint64 error = 0;
    bool goes = false;  // whether the row comes to show the text as sent
    double rowAfter = 0;
    double sentAfter = 0;
    std::optional<double> deliveredAfter;  // none: never delivered
    qint64 sendTime = 0;                   // Messages' clock at the send, in ms since 1970
    bool setClock = false;                 // whether that clock is the one the configuration sets

    // The seconds from the send at which the row is written or changes, in order.
    std::vector<double> changeTimes() const;
    // Adds the row as it stands `at` seconds after the send, dated then; its ROWID.
    qint64 write(ChatDbBuilder& database, double at) const;
    // Brings a written row to how it stands `at` seconds after the send.
    void update(ChatDbBuilder& database, qint64 row, double at) const;

    QJsonObject toJson() const;
    static OutgoingRow fromJson(const QJsonObject& object);

private:
    bool sentAt(double at) const;
    bool deliveredAt(double at) const;
};
