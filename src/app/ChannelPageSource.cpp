/*
 * Carries the pages' state from the program to the page process and the pages' doings back, as
 * JSON messages. `describe` writes the fields that `apply` reads. A field missing from a message
 * keeps its last value, and `changed` is emitted once, after every field is in place, so listeners
 * never see half a message.
 */
#include "ChannelPageSource.h"

#include "PageChannel.h"

#include <QJsonValue>

ChannelPageSource::ChannelPageSource(PageChannel& channel, QObject* parent)
    : PageSource(parent), channel_(channel) {}

QJsonObject ChannelPageSource::describe(const std::optional<WindowLoad>& load, const LookChoice& look,
                                        quint32 background) {
    // Only the low 24 bits travel, as a plain number: 0xFF102030 is sent as 0x102030, 1056816.
    QJsonObject message{{QStringLiteral("look"), look.toJson()},
                        {QStringLiteral("background"), static_cast<qint64>(background & 0xFFFFFF)}};
    // With nothing to load, the field is an explicit null, because `apply` takes a missing one as
    // "no change".
    message.insert(QStringLiteral("load"),
                   load ? QJsonObject{{QStringLiteral("id"), load->id.toString(QUuid::WithoutBraces)},
                                      {QStringLiteral("url"), load->url.toString(QUrl::FullyEncoded)}}
                        : QJsonValue(QJsonValue::Null));
    return message;
}

void ChannelPageSource::apply(const QJsonObject& message) {
    bool any = false;
    if (const QJsonValue base = message.value(QStringLiteral("base")); base.isString()) {
        base_ = QUrl(base.toString(), QUrl::StrictMode);
        any = true;
    }
    if (message.contains(QStringLiteral("load"))) {
        const QJsonObject load = message.value(QStringLiteral("load")).toObject();
        const QUuid id(load.value(QStringLiteral("id")).toString());
        const QUrl url(load.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
        // Null, a malformed id and an invalid URL all end here as no load, which clears the
        // earlier one.
        load_ = id.isNull() || !url.isValid() ? std::nullopt : std::optional(WindowLoad{id, url});
        any = true;
    }
    if (message.contains(QStringLiteral("look"))) {
        // A look that can't be read leaves the present one standing.
        if (const auto look = LookChoice::fromJson(message.value(QStringLiteral("look")))) look_ = *look;
        any = true;
    }
    if (const QJsonValue background = message.value(QStringLiteral("background")); background.isDouble()) {
        background_ = static_cast<quint32>(background.toInteger()) & 0xFFFFFF;
        any = true;
    }
    if (any) emit changed();
}

void ChannelPageSource::received(const QUrl& frameURL, const QVariant& body) {
    channel_.send({{QStringLiteral("post"), QJsonValue::fromVariant(body)},
                   {QStringLiteral("url"), frameURL.toString(QUrl::FullyEncoded)}});
}

void ChannelPageSource::openInBrowser(const QUrl& url) {
    channel_.send({{QStringLiteral("open"), url.toString(QUrl::FullyEncoded)}});
}

void ChannelPageSource::loaded(const QUrl& url) {
    channel_.send({{QStringLiteral("loaded"), url.toString(QUrl::FullyEncoded)}});
}
