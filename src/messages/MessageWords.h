#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The plain text inside the serialized attributed string that Messages keeps in
// `attributedBody`: the bytes after the "NSString" marker and its length prefix, as UTF-8.
// None when the blob does not have that shape.
std::optional<QString> attributedBodyText(const QByteArray& blob);

// The words of a message, from its `text` column, else from its `attributedBody`: without
// the U+FFFC that stands for an attachment and trimmed. None when nothing is left.
std::optional<QString> wordsOf(const std::optional<QString>& text,
                               const std::optional<QByteArray>& attributedBody);

// A text as compared when looking for a just-sent message: line ends as LF, curly quotes
// straight, without U+FFFC (Messages drops it from what it stores), trimmed. Letter case still
// matters.
QString comparableWords(const QString& words);

// Whether `text` can reach Messages and its database unchanged: a NUL cuts a text there on the
// way, and a lone UTF-16 surrogate has no UTF-8 form and arrives as "?".
bool messagesCanTake(const QString& text);
