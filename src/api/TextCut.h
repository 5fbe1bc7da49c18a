#pragma once

#include <QString>

// The first `count` user-perceived characters (extended grapheme clusters) of `text`:
// never splits an emoji sequence, a flag or a letter with its combining marks.
QString firstCharacters(const QString& text, qsizetype count);
