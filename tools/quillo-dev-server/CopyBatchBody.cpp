/*
 * Reads a batch in two stages: first the outer object, then each message through a reader of its
 * own. The first faulty message ends the read with its fault, so a caller gets the whole batch or
 * none of it.
 */
#include "CopyBatchBody.h"

#include "StrictReader.h"

std::expected<CopyBatchBody, WireFault> CopyBatchBody::read(const QByteArray& bytes) {
    auto reader = StrictReader::parse(bytes);
    if (!reader) return std::unexpected(reader.error());
    CopyBatchBody body;
    body.watermark = reader->integer(QStringLiteral("watermark"));
    const QJsonArray messages = reader->array(QStringLiteral("messages"));
    // Finished before the loop, so a fault in the outer object is reported ahead of one in a
    // message.
    if (auto fault = reader->finish({"watermark", "messages"})) return std::unexpected(*fault);
    for (qsizetype i = 0; i < messages.size(); ++i) {
        auto message = StrictReader::open(messages.at(i), QStringLiteral("messages[%1]").arg(i));
        if (!message) return std::unexpected(message.error());
        // These reads are made for their checks alone; the values are dropped, and the object
        // itself is kept below.
        message->string(QStringLiteral("guid"));
        message->string(QStringLiteral("chatGuid"));
        // 100 handles pass, 101 do not.
        if (message->strings(QStringLiteral("handles")).size() > 100)
            message->fail(QStringLiteral("handles"), QStringLiteral("has more than 100 handles"));
        message->stringOrNull(QStringLiteral("from"));
        message->boolean(QStringLiteral("fromMe"));
        message->time(QStringLiteral("at"));
        message->stringOrNull(QStringLiteral("words"), 20000);
        message->boolean(QStringLiteral("picture"));
        const QStringList keys = {"guid", "chatGuid", "handles", "from", "fromMe", "at", "words", "picture"};
        if (auto fault = message->finish(keys)) return std::unexpected(*fault);
        body.messages.push_back(messages.at(i).toObject());
    }
    return body;
}
