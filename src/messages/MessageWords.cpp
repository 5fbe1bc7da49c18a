/*
 * Extracts the readable words of a message and prepares texts for comparing and sending. wordsOf
 * prefers the text column and falls back to attributedBodyText, which finds a length-prefixed
 * UTF-8 string in a binary blob by its marker bytes. Offsets are checked against the blob's size
 * before bytes are read, so a blob cut short gives none.
 */
#include "MessageWords.h"

#include <QStringDecoder>

namespace {

std::optional<QString> cleaned(QString text) {
    text.remove(QChar(0xFFFC));
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

quint32 littleEndian(const QByteArray& bytes, qsizetype from, int count) {
    quint32 value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes.at(from + i));
    return value;
}

}  // namespace

std::optional<QString> attributedBodyText(const QByteArray& blob) {
    static const QByteArray marker("NSString");
    static const QByteArray lead("\x84\x01\x2B", 3);
    const qsizetype markerAt = blob.indexOf(marker);
    if (markerAt < 0) return std::nullopt;
    const qsizetype afterMarker = markerAt + marker.size();
    // Only twelve bytes are searched, so the three lead bytes must begin at most nine bytes past
    // the marker.
    const qsizetype leadAt = blob.mid(afterMarker, 12).indexOf(lead);
    if (leadAt < 0) return std::nullopt;
    const qsizetype q = afterMarker + leadAt + lead.size();
    if (q >= blob.size()) return std::nullopt;

    const auto b = static_cast<quint8>(blob.at(q));
    qint64 length = 0;
    qsizetype prefix = 0;
    // A byte below 0x80 is the length itself; 0x81 and 0x82 announce two or four little-endian
    // length bytes. The bytes 81 2C 01 mean 0x012C, so 300 bytes of text that start three bytes
    // after q.
    if (b < 0x80) {
        length = b;
        prefix = 1;
    } else if (b == 0x81 && q + 2 < blob.size()) {
        length = littleEndian(blob, q + 1, 2);
        prefix = 3;
    } else if (b == 0x82 && q + 4 < blob.size()) {
        length = littleEndian(blob, q + 1, 4);
        prefix = 5;
    } else {
        return std::nullopt;
    }
    if (length == 0) return std::nullopt;
    const qsizetype start = q + prefix;
    if (length > blob.size() - start) return std::nullopt;

    // A leading U+FEFF is one of the text's characters, not a byte order mark to drop.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(QByteArrayView(blob).sliced(start, length));
    if (utf8.hasError()) return std::nullopt;
    return text;
}

std::optional<QString> wordsOf(const std::optional<QString>& text,
                               const std::optional<QByteArray>& attributedBody) {
    if (text) {
        // A text column that holds only U+FFFC or white space cleans to none, and the attributed
        // body is tried instead.
        if (auto words = cleaned(*text)) return words;
    }
    if (attributedBody) {
        if (auto extracted = attributedBodyText(*attributedBody)) return cleaned(*extracted);
    }
    return std::nullopt;
}

QString comparableWords(const QString& words) {
    QString result = words;
    // CR LF must go first: replacing lone CRs before it would turn one line end into two.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(u'\r', u'\n');
    result.replace(QChar(0x2018), u'\'');
    result.replace(QChar(0x2019), u'\'');
    result.replace(QChar(0x201C), u'"');
    result.replace(QChar(0x201D), u'"');
    result.remove(QChar(QChar::ObjectReplacementCharacter));
    // Canonically equivalent texts compare equal: an accent typed as one character or as two.
    return result.trimmed().normalized(QString::NormalizationForm_C);
}

bool messagesCanTake(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isNull()) return false;
        // A valid pair is stepped over as one character; a low surrogate on its own, or a high one
        // without its partner, falls to the branch that refuses the text.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (unit.isSurrogate()) {
            return false;
        }
    }
    return true;
}
