#include "TextCut.h"

#include <unicode/ubrk.h>

#include <cstdint>
#include <memory>

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
using CharacterBreaks = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

// Opening an iterator loads ICU's rules; each thread keeps one and points it at new text.
UBreakIterator* characterBreaks() {
    thread_local const CharacterBreaks iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        CharacterBreaks opened(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        return U_SUCCESS(status) ? std::move(opened) : CharacterBreaks();
    }();
    return iterator.get();
}

// Without ICU's rules the cut still holds the limit, and never splits a surrogate pair.
QString firstCodePoints(const QString& text, qsizetype count) {
    qsizetype end = count;
    if (text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate()) --end;
    return text.left(end);
}

}  // namespace

QString firstCharacters(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    // No text of `count` code units or fewer can hold more than `count` characters.
    if (text.size() <= count) return text;
    UBreakIterator* breaks = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    if (breaks && text.size() <= INT32_MAX)
        ubrk_setText(breaks, reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()),
                     &status);
    if (!breaks || text.size() > INT32_MAX || U_FAILURE(status)) return firstCodePoints(text, count);
    int32_t end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        end = ubrk_next(breaks);
        if (end == UBRK_DONE) return text;
    }
    return text.left(end);
}
