/*
 * Builds a database file from random but repeatable data, through ChatDbBuilder. Handles come
 * first, then the chats that refer to them, then the messages, which need both, and last the probe
 * text and its picture. The searches in the benchmarks count on those two being the newest rows.
 * Everything goes into one transaction, and the write-ahead log is folded into the main file at
 * the end.
 */
#include "ChatDbGenerator.h"

#include "ChatDbBuilder.h"

#include <QFile>
#include <QStringList>
#include <random>
#include <vector>

namespace {

// Accented letters and emoji are mixed in so that the texts are not plain ASCII. Words are drawn
// by position, so reordering the list changes the generated texts.
const QStringList vocabulary = {
    "loan",   "rate",      "approved", "closing",  "documents", "thanks", "today", "tomorrow", "call", "me",
    "please", "appraisal", "is",       "the",      "we",        "your",   "on",    "track",    "sign", "here",
    "great",  "news",      "quick",    "question", "Grüße",     "café",   "👍",     "🏡",        "when", "can",
    "you",    "send",      "paystub",  "W-2",      "ok",        "sounds", "good"};

}  // namespace

QStringList ChatDbGenerator::handleNames(int count) {
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names.append(i % 10 == 9 ? QStringLiteral("client%1@example.com").arg(i)
                                 : QStringLiteral("+1555%1").arg(1'000'000 + i, 7, 10, QLatin1Char('0')));
    }
    return names;
}

std::expected<void, QString> ChatDbGenerator::write(const QString& path) const {
    // SQLite keeps its log and shared memory beside the database; leftovers of an old file must
    // not be paired with the new one.
    QFile::remove(path);
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");
    auto opened = ChatDbBuilder::open(path);
    if (!opened) return std::unexpected(opened.error());
    ChatDbBuilder& db = *opened;
    // Skips the waits for the disk. A power cut could ruin the file, but it can be generated
    // again.
    db.execute("PRAGMA synchronous=OFF");
    db.begin();

    // Every draw comes from this one generator, so the order of the calls decides the data: an
    // added or moved draw changes whatever follows it.
    std::mt19937_64 random(seed);
    auto uniform = [&random](qint64 below) {
        return static_cast<qint64>(random() % static_cast<quint64>(below));
    };
    auto chance = [&random](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };

    std::vector<qint64> handleIds;
    const QStringList names = handleNames(handles);
    for (const QString& name : names)
        handleIds.push_back(db.addHandle(name));
    struct Chat {
        qint64 id;
        std::vector<int> members;
    };
    std::vector<Chat> chatList;
    for (int i = 0; i < chats; ++i) {
        // Every tenth chat is a group of three to eight members, in which a handle may be drawn
        // twice. The others are one-to-one, chat i with handle i modulo the number of handles.
        if (i % 10 == 0) {
            std::vector<int> members;
            std::vector<qint64> ids;
            for (int m = 0; m < 3 + uniform(6); ++m) {
                members.push_back(static_cast<int>(uniform(handles)));
                ids.push_back(handleIds[members.back()]);
            }
            chatList.push_back(
                {db.addChat(QStringLiteral("iMessage;+;chat%1").arg(i), QStringLiteral("chat%1").arg(i), ids),
                 members});
        } else {
            const int member = i % handles;
            chatList.push_back({db.addChat(QStringLiteral("iMessage;-;") + names[member], names[member],
                                           {handleIds[member]}),
                                {member}});
        }
    }

    // Three years of messages, evenly spread, ending a minute before the probe text.
    const qint64 span = 3LL * 365 * 86'400;
    const qint64 first = ChatDbBuilder::nanosecondsSince2001(endsAt - span);
    // `messages` must be above zero, as it divides here. With 1,000,000 messages over 94,608,000
    // seconds, one falls every 94.608 seconds.
    const qint64 step = span * 1'000'000'000LL / messages;
    for (qint64 n = 0; n < messages; ++n) {
        // Busy chats get most of the traffic.
        const double skew = std::uniform_real_distribution<double>(0, 1)(random);
        const Chat& chat =
            chatList[static_cast<std::size_t>(skew * skew * static_cast<double>(chatList.size()))];
        ChatDbBuilder::Message message;
        message.guid = QStringLiteral("B%1-%2").arg(n).arg(random() % 100000, 5, 10, QLatin1Char('0'));
        message.date = first + n * step - 60'000'000'000LL;
        message.fromMe = chance(0.45);
        const int member =
            chat.members[static_cast<std::size_t>(uniform(static_cast<qint64>(chat.members.size())))];
        // A message of one's own to a group has no single other party, so it gets handle 0; in a
        // one-to-one chat it keeps the other person's handle.
        message.handleId = message.fromMe && chat.members.size() > 1 ? 0 : handleIds[member];
        message.sent = message.fromMe;
        message.delivered = message.fromMe && chance(0.97);
        message.error = message.fromMe && chance(0.01) ? 22 : 0;
        // The second draw happens only when the first fails, which gives 80% iMessage, 18% SMS and
        // 2% RCS.
        message.service = chance(0.8)   ? QStringLiteral("iMessage")
                          : chance(0.9) ? QStringLiteral("SMS")
                                        : QStringLiteral("RCS");
        if (message.fromMe) message.destinationCallerId = QStringLiteral("+15550001234");
        QStringList words;
        for (int w = 0; w < 3 + uniform(30); ++w)
            words.append(vocabulary[uniform(vocabulary.size())]);
        QString text = words.join(u' ');
        const bool picture = chance(0.03);
        // U+FFFC is the object replacement character, which marks the picture's place in the text.
        if (picture) text = QStringLiteral("\uFFFC") + text;
        if (chance(0.02)) message.associatedMessageType = 2000;
        if (chance(0.005)) message.itemType = 1;
        if (chance(0.4)) {
            message.attributedBody = ChatDbBuilder::attributedBody(text);
        } else {
            message.text = text;
        }
        message.hasAttachments = picture;
        const qint64 row = db.addMessage(message, {chat.id});
        if (picture) db.addAttachment(row, QStringLiteral("IMG_%1.jpg").arg(n));
    }

    // The text a sender has just handed to Messages, and its picture.
    const qint64 probe = db.handleFor(probeHandle);
    const qint64 probeChat = db.chatFor(probeHandle, probe);
    const qint64 now = ChatDbBuilder::nanosecondsSince2001(endsAt);
    db.addMessage({.guid = "probe-text",
                   .text = probeWords,
                   .date = now,
                   .fromMe = true,
                   .sent = true,
                   .handleId = probe,
                   .destinationCallerId = "+15550001234"},
                  {probeChat});
    // Added straight after the text and dated one second later, so that the two stay the last rows
    // by id and by time.
    const qint64 pictureRow = db.addMessage({.guid = "probe-picture",
                                             .text = "\uFFFC",
                                             .date = now + 1'000'000'000,
                                             .fromMe = true,
                                             .sent = true,
                                             .handleId = probe,
                                             .hasAttachments = true},
                                            {probeChat});
    db.addAttachment(pictureRow, probePicture);
    db.commit();
    // Moves the log's content into the main file and empties the log, so that the database is
    // complete in one file.
    if (!db.execute("PRAGMA wal_checkpoint(TRUNCATE)")) return std::unexpected(db.lastError());
    return {};
}
