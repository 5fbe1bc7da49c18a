// The character cut: the input's first byte is how many characters to keep, the rest the text,
// read as UTF-8 and as raw UTF-16 (which may hold lone surrogates).

#include "Property.h"
#include "api/TextCut.h"

#include <unicode/ubrk.h>

namespace {

// Extended grapheme clusters in `text`, counted by a break iterator of its own.
qsizetype characterCount(const QString& text) {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.utf16()),
                                       static_cast<int32_t>(text.size()), &status);
    require(U_SUCCESS(status), "ICU opens a character break iterator");
    qsizetype count = 0;
    while (ubrk_next(breaks) != UBRK_DONE)
        ++count;
    ubrk_close(breaks);
    return count;
}

void checkCut(const QString& text, qsizetype count) {
    const QString cut = firstCharacters(text, count);
    require(text.startsWith(cut), "the cut is a beginning of the text");
    require(characterCount(cut) <= count, "the cut keeps at most the characters asked for");
    require(characterCount(cut) == std::min(count, characterCount(text)),
            "the cut keeps as many characters as asked for, or the whole text");
    require(firstCharacters(cut, count) == cut, "cutting the cut changes nothing");
    require(firstCharacters(text, count + 1).startsWith(cut), "a longer cut begins with a shorter one");
    if (!cut.isEmpty() && cut.size() < text.size())
        require(!(cut.back().isHighSurrogate() && text.at(cut.size()).isLowSurrogate()),
                "the cut never splits a surrogate pair");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    const qsizetype count = data[0];
    checkCut(textOf(data + 1, size - 1), count);
    checkCut(QString(reinterpret_cast<const QChar*>(data + 1), static_cast<qsizetype>((size - 1) / 2)),
             count);
    return 0;
}
