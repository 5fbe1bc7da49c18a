/*
 * Writes one copied message as JSON, with upper limits on its handles and its words.
 */
#include "CopyMessage.h"

#include "StringOrNull.h"
#include "TextCut.h"

#include <QJsonArray>

QJsonObject CopyMessage::toJson() const {
    // A list of 130 handles is sent as its first 100; a shorter one goes whole.
    constexpr qsizetype mostHandles = 100;
    // Applied only when there are words.
    constexpr qsizetype mostCharacters = 20000;
    return QJsonObject{
        {QStringLiteral("guid"), guid},
        {QStringLiteral("chatGuid"), chatGuid},
        {QStringLiteral("handles"), QJsonArray::fromStringList(handles.mid(0, mostHandles))},
        {QStringLiteral("from"), stringOrNull(from)},
        {QStringLiteral("fromMe"), fromMe},
        {QStringLiteral("at"), sentTimeText(at)},
        {QStringLiteral("words"),
         stringOrNull(words ? std::optional(firstCharacters(*words, mostCharacters)) : std::nullopt)},
        {QStringLiteral("picture"), picture},
    };
}
