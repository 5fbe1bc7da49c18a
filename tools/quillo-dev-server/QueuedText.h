#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// One text in Quillo's queue and everything that happened to it: claims and their leases,
// the report, the delivery receipt. `road` lists those steps in order for people and scripts.
struct QueuedText {
    enum class Status { queued, claimed, sent, failed, notIMessage, abandoned };

    QString id;
    QString handle;
    QString words;
    QString service;                     // "imessage", "sms" or "auto"
    QString name;                        // who it goes to, as the menu shows it
    QString from;                        // what sends it, as the menu shows it
    std::optional<QJsonObject> picture;  // url, name, bytes
    QDateTime dueAt;
    std::optional<int> leaseSeconds;  // this text's lease, instead of the server's

    Status status = Status::queued;
    QString deviceId;  // the Mac holding the lease, or the one that reported
    QString leaseId;
    QDateTime leaseUntil;
    QStringList expiredLeases;
    int claims = 0;
    std::optional<QJsonObject> report;  // as the Mac sent it
    QDateTime reportedAt;
    QDateTime deliveredAt;
    QJsonArray road;

    bool settled() const;
    void step(const QDateTime& at, const QString& what, QJsonObject detail = {});
    QJsonObject toJson() const;

    static QString word(Status status);
};
