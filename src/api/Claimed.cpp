#include "Claimed.h"

#include "JsonObjectReader.h"

namespace {

// What can be said of a text that did not read whole: its id and lease, or why not even they read.
std::expected<Claimed::Unreadable, DecodeError> unreadableText(const QJsonValue& value, const QString& path,
                                                               const DecodeError& failure) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    Claimed::Unreadable text;
    text.id = reader->string(QStringLiteral("id"));
    text.leaseId = reader->string(QStringLiteral("leaseId"));
    text.field = failure.key.startsWith(path + u'.') ? failure.key.mid(path.size() + 1) : failure.key;
    return reader->finish(std::move(text));
}

}  // namespace

std::expected<Claimed, DecodeError> Claimed::fromJson(const QJsonValue& value, const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    const QJsonArray texts = reader->array(QStringLiteral("texts"));
    if (!reader->ok()) return reader->finish(Claimed{});
    const QString textsPath = path.isEmpty() ? QStringLiteral("texts") : path + QStringLiteral(".texts");
    Claimed claimed;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString textPath = textsPath + QStringLiteral("[%1]").arg(i);
        auto text = ClaimedText::fromJson(texts.at(i), textPath);
        if (text) {
            claimed.texts.push_back(std::move(*text));
            continue;
        }
        auto unreadable = unreadableText(texts.at(i), textPath, text.error());
        if (unreadable) {
            claimed.unreadable.push_back(std::move(*unreadable));
        } else {
            claimed.skipped.append(unreadable.error().message);
        }
    }
    return claimed;
}
