// The words of a message as read from the Messages database: the input is an attributedBody
// blob and, read as UTF-8, a text column and the words of a sent text.

#include "Property.h"
#include "messages/MessageWords.h"

namespace {

template <qsizetype N>
QByteArray literal(const char (&bytes)[N]) {
    return QByteArray(bytes, N - 1);
}

// An attributedBody as Messages writes it around `text`: the serialized class chain, the
// string's UTF-8 bytes behind their length prefix, then the attribute runs.
QByteArray attributedBodyAround(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const auto length = static_cast<quint32>(bytes.size());
    QByteArray blob = literal(
        "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x12NSAttributedString\x00\x84\x84\x08NSObject"
        "\x00\x85\x92\x84\x84\x84\x08NSString\x01\x94\x84\x01+");
    if (length < 0x80) {
        blob += static_cast<char>(length);
    } else {
        const int lengthBytes = length <= 0xFFFF ? 2 : 4;
        blob += static_cast<char>(lengthBytes == 2 ? 0x81 : 0x82);
        for (int i = 0; i < lengthBytes; ++i)
            blob += static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    blob += bytes;
    blob += literal("\x86\x84\x02iI\x01\x01\x92\x84\x96\x96\x1d__kIMMessagePartAttributeName\x86\x86");
    return blob;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray blob = bytesOf(data, size);
    if (const auto text = attributedBodyText(blob))
        require(blob.contains(text->toUtf8()), "the extracted text is bytes of the blob");

    const QString text = textOf(data, size);
    if (!text.isEmpty()) {
        const auto extracted = attributedBodyText(attributedBodyAround(text));
        require(extracted == text, "a text Messages stored in an attributedBody reads back unchanged");
    }

    for (const auto& words : {wordsOf(text, std::nullopt), wordsOf(std::nullopt, blob)}) {
        if (!words) continue;
        require(!words->isEmpty() && *words == words->trimmed(), "words are trimmed and not empty");
        require(!words->contains(QChar(0xFFFC)), "words hold no attachment character");
    }

    const QString comparable = comparableWords(text);
    require(comparableWords(comparable) == comparable, "comparable words compare as themselves");
    for (const QChar left :
         {QChar(u'\r'), QChar(0xFFFC), QChar(0x2018), QChar(0x2019), QChar(0x201C), QChar(0x201D)}) {
        require(!comparable.contains(left), "comparable words keep no CR, U+FFFC or curly quote");
    }

    const QString units(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
    if (messagesCanTake(units)) require(!units.contains(QChar(0)), "a text Messages can take holds no NUL");
    return 0;
}
