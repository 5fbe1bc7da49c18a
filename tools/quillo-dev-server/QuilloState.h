#pragma once

#include "Contact.h"
#include "DevAnswer.h"
#include "Device.h"
#include "QueuedText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// Everything Quillo knows about one account, in memory: its Macs and their tokens, the queue
// of texts with their leases and roads, pause and hold, contacts, copies, window codes and
// page sessions, the look, and every wire-format violation seen. Each operation answers one
// request. It is not thread-safe: the server calls it under one lock.
class QuilloState {
public:
    struct Options {
        int leaseSeconds = 900;
        int checkInSeconds = 30;
        int claimBatch = 5;
        int maxClaims = 3;  // a text whose lease ran out this many times is abandoned
        // Where the state's time comes from; the dev clock's offset is added on top.
        std::function<QDateTime()> clock = defaultClock;
        // A uniform draw in [0, bound): every code, token, salt and lease id is made of them.
        std::function<quint32(quint32 bound)> random = defaultRandom;
    };
    static QDateTime defaultClock();
    static quint32 defaultRandom(quint32 bound);

    QuilloState(QUrl base, Options options);

    // The Mac's API. `token` is the bearer token, empty when none came.
    DevAnswer connect(const QByteArray& body);
    DevAnswer checkIn(const QString& token, const QByteArray& body);
    DevAnswer claim(const QString& token, const QByteArray& body);
    DevAnswer report(const QString& token, const QString& textId, const QByteArray& body);
    DevAnswer copies(const QString& token, const QByteArray& body);
    DevAnswer pause(const QString& token, const QByteArray& body);
    // Whether `token` is a connected Mac's.
    bool knows(const QString& token) const;
    // The queue, every text with its road, in the order the texts were queued.
    const std::vector<QueuedText>& texts() const { return texts_; }
    // Every message a Mac copied, by its GUID.
    const std::map<QString, QJsonObject>& copiedMessages() const { return copiedMessages_; }
    // Forgets the token of that Mac, which must pair again: the 401 it gets from now on.
    DevAnswer signOut(const QString& token);

    // Pages for the browser and the main window.
    DevAnswer connectPage(const QString& code, const QString& name);
    DevAnswer openWindow(const QString& code, const QString& next);
    DevAnswer macPage(const QString& path, const QString& session);
    DevAnswer dashboard();

    // The dev API: each takes the JSON body, answers the state's part it changed or a 400.
    DevAnswer enqueue(const QJsonValue& texts);
    DevAnswer addContacts(const QJsonValue& contacts);
    DevAnswer setPause(const QJsonValue& pause);
    DevAnswer setHold(const QJsonValue& hold);
    DevAnswer setLook(const QJsonValue& look);
    DevAnswer setLimits(const QJsonValue& limits);
    DevAnswer setCopying(const QJsonValue& copying);
    DevAnswer advanceClock(const QJsonValue& advance);
    DevAnswer signOutAll();
    // A seed file: the same sections as the dev API, applied in order.
    DevAnswer seed(const QJsonObject& seed);
    DevAnswer picture(const QString& name) const;

    void countViolation(const QString& method, const QString& path, const WireFault& fault);
    QJsonObject toJson();

    // The PNG every picture text carries.
    static const QByteArray& pictureBytes();

private:
    QDateTime now() const;
    void expireLeases();
    Device* deviceOf(const QString& token);
    QueuedText* textOf(const QString& id);
    std::vector<QueuedText*> readyTexts();
    int claimedToday() const;
    bool pausedNow();
    bool needsYou(const Device& device) const;
    QJsonObject menu(const Device& device);
    QJsonObject contactsAnswer() const;
    QString contactsVersion() const;
    bool involvesContact(const QJsonObject& message) const;
    QString randomCode(int length) const;
    QString randomLeaseId() const;

    QUrl base_;
    Options options_;
    qint64 clockOffsetSeconds_ = 0;

    std::map<QString, Device> devices_;        // by device id
    std::map<QString, QString> pairings_;      // connect code -> one-time code
    std::map<QString, QString> pairingNames_;  // connect code -> Mac name
    std::map<QString, QString> windowCodes_;   // unused window code -> device id
    std::map<QString, QString> sessions_;      // session cookie -> device id
    std::vector<QueuedText> texts_;
    std::map<QDate, int> claimsByDay_;  // by the UTC date of the claim
    std::vector<Contact> contacts_;
    QString salt_;
    std::map<QString, QJsonObject> copiedMessages_;  // by guid
    QJsonArray unknownDelivered_;
    QJsonArray violations_;

    bool paused_ = false;
    QDateTime pausedUntil_;
    bool held_ = false;
    std::optional<QJsonObject> limits_;
    QJsonObject look_;
    bool copying_ = true;
    QString copySince_ = QStringLiteral("2001-01-01T00:00:00Z");
    int nextTextNumber_ = 1;
    int nextDeviceNumber_ = 1;
};
