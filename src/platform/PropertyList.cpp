/*
 * Converts between XML property lists and QVariant trees. Reading is a recursive descent:
 * readValue picks the dict, array or scalar reader by element name, and the two container readers
 * call it again one level deeper. Each successful reader starts on its value's start element and
 * leaves the stream on the matching end element, so that the caller's readNextStartElement finds
 * the next sibling. A failure at any depth travels up as nullopt, and no partial value comes back.
 * Writing goes the other way through writeValue, which picks the element from the variant's type.
 */
#include "PropertyList.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Reads the value whose start element the reader stands on, through its end element.
std::optional<QVariant> readValue(QXmlStreamReader& xml, int depth);

// Takes a key element and then the value after it, in turns. A key without a value, a value
// without a key or a repeated key fails the whole dict.
std::optional<QVariant> readDict(QXmlStreamReader& xml, int depth) {
    QVariantMap map;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"key") return std::nullopt;
        const QString key = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml.hasError() || map.contains(key) || !xml.readNextStartElement()) return std::nullopt;
        auto value = readValue(xml, depth + 1);
        if (!value) return std::nullopt;
        map.insert(key, *value);
    }
    // readNextStartElement answers false at the closing tag and on malformed XML alike; only the
    // error state tells the two apart.
    if (xml.hasError()) return std::nullopt;
    return map;
}

std::optional<QVariant> readArray(QXmlStreamReader& xml, int depth) {
    QVariantList list;
    while (xml.readNextStartElement()) {
        auto value = readValue(xml, depth + 1);
        if (!value) return std::nullopt;
        list.append(*value);
    }
    if (xml.hasError()) return std::nullopt;
    return list;
}

std::optional<QVariant> readScalar(QXmlStreamReader& xml) {
    // Copied first, because name() is a view into the reader and reading the text moves the reader
    // on.
    const QString type = xml.name().toString();
    const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (xml.hasError()) return std::nullopt;
    if (type == u"string") return text;
    if (type == u"true" || type == u"false") {
        // An empty element is the only accepted form: even white space between the tags is
        // refused.
        if (!text.isEmpty()) return std::nullopt;
        return type == u"true";
    }
    if (type == u"integer") {
        // The pattern admits an optional sign and decimal digits, and toLongLong refuses what does
        // not fit: -12 passes, 9223372036854775808 is one too large.
        static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
        const QString trimmed = text.trimmed();
        bool isNumber = false;
        const qint64 number = trimmed.toLongLong(&isNumber);
        if (!form.match(trimmed).hasMatch() || !isNumber) return std::nullopt;
        return number;
    }
    if (type == u"real") {
        bool isNumber = false;
        const double number = text.trimmed().toDouble(&isNumber);
        if (!isNumber) return std::nullopt;
        return number;
    }
    if (type == u"data") {
        // Base64 text may be wrapped and indented, and the strict decoding below would fail on the
        // white space.
        QString packed = text;
        packed.remove(QRegularExpression(QStringLiteral("\\s")));
        auto decoded =
            QByteArray::fromBase64Encoding(packed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        return decoded.decoded;
    }
    if (type == u"date") {
        // A zone offset is honoured: 2024-05-01T12:00:00+02:00 is returned as 10:00 UTC.
        const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
        return date.toUTC();
    }
    return std::nullopt;
}

std::optional<QVariant> readValue(QXmlStreamReader& xml, int depth) {
    // The value directly under plist has depth 1, so a string inside 63 arrays is read and one
    // inside 64 is refused. This bounds the recursion for any input.
    if (depth > PropertyList::maxDepth) return std::nullopt;
    if (xml.name() == u"dict") return readDict(xml, depth);
    if (xml.name() == u"array") return readArray(xml, depth);
    return readScalar(xml);
}

void writeValue(QXmlStreamWriter& xml, const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QVariantMap: {
            xml.writeStartElement(QStringLiteral("dict"));
            const QVariantMap map = value.toMap();
            // A QVariantMap iterates in key order, so equal maps give equal documents however they
            // were filled.
            for (auto entry = map.begin(); entry != map.end(); ++entry) {
                xml.writeTextElement(QStringLiteral("key"), entry.key());
                writeValue(xml, entry.value());
            }
            xml.writeEndElement();
            return;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            xml.writeStartElement(QStringLiteral("array"));
            for (const QVariant& item : value.toList())
                writeValue(xml, item);
            xml.writeEndElement();
            return;
        }
        case QMetaType::Bool:
            xml.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
            return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            xml.writeTextElement(QStringLiteral("integer"), value.toString());
            return;
        case QMetaType::Double:
            // Seventeen significant digits are enough for a double to come back exactly; 0.1 is
            // written as 0.10000000000000001.
            xml.writeTextElement(QStringLiteral("real"), QString::number(value.toDouble(), 'g', 17));
            return;
        case QMetaType::QString:
            xml.writeTextElement(QStringLiteral("string"), value.toString());
            return;
        default:
            // An element is written even so, which keeps a dict's keys paired with values and an
            // array at its length.
            xml.writeTextElement(QStringLiteral("string"), QString());
            return;
    }
}

}  // namespace

std::optional<QVariant> PropertyList::read(const QByteArray& document) {
    QXmlStreamReader xml(document);
    if (!xml.readNextStartElement() || xml.name() != u"plist") return std::nullopt;
    if (!xml.readNextStartElement()) return std::nullopt;
    auto value = readValue(xml, 1);
    if (!value) return std::nullopt;
    // The plist element holds nothing else, and nothing follows it.
    if (xml.readNextStartElement() || xml.hasError()) return std::nullopt;
    // Comments and white space may follow the plist element. Reading on to the end also brings out
    // syntax errors that come after it.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() || (xml.isCharacters() && !xml.isWhitespace())) return std::nullopt;
    }
    if (xml.hasError()) return std::nullopt;
    return value;
}

QByteArray PropertyList::write(const QVariant& value) {
    QByteArray document;
    QXmlStreamWriter xml(&document);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(-1);  // one tab per level, as Apple's tools write it
    xml.writeStartDocument();
    xml.writeDTD(
        QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeValue(xml, value);
    xml.writeEndElement();
    xml.writeEndDocument();
    return document;
}
