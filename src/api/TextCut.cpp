#include "TextCut.h"

#include <QTextBoundaryFinder>

namespace {

bool isRegionalIndicator(char32_t codePoint) {
    return codePoint >= 0x1F1E6 && codePoint <= 0x1F1FF;
}

char32_t codePointAt(const QString& text, qsizetype position) {
    const QChar first = text.at(position);
    if (first.isHighSurrogate() && position + 1 < text.size() && text.at(position + 1).isLowSurrogate()) {
        return QChar::surrogateToUcs4(first, text.at(position + 1));
    }
    return first.unicode();
}

// Where the code point that ends at `position` begins.
qsizetype previousCodePoint(const QString& text, qsizetype position) {
    qsizetype begin = position - 1;
    if (begin > 0 && text.at(begin).isLowSurrogate() && text.at(begin - 1).isHighSurrogate()) --begin;
    return begin;
}

// Qt 6.4 puts a boundary between the two regional indicators of a flag. A boundary inside a
// run of regional indicators is real only after an even number of them.
bool splitsAFlag(const QString& text, qsizetype boundary) {
    if (boundary >= text.size() || !isRegionalIndicator(codePointAt(text, boundary))) return false;
    int indicatorsBefore = 0;
    for (qsizetype position = boundary; position > 0;) {
        position = previousCodePoint(text, position);
        if (!isRegionalIndicator(codePointAt(text, position))) break;
        ++indicatorsBefore;
    }
    return indicatorsBefore % 2 == 1;
}

}  // namespace

QString firstCharacters(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    // No text of `count` code units or fewer can hold more than `count` characters.
    if (text.size() <= count) return text;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count;) {
        end = boundaries.toNextBoundary();
        if (end < 0) return text;
        if (!splitsAFlag(text, end)) ++taken;
    }
    return text.left(end);
}
