/*
 * Checks that firstCharacters cuts a string after a given number of user-perceived characters
 * instead of code units. One test uses hand-built strings with joined emoji, flags, a combining
 * accent and a lone surrogate. The other turns the lines of Unicode's grapheme break file into
 * texts with the offsets where their characters end, and compares prefixes of growing length with
 * those offsets. The path of that file comes from the macro WICKLY_GRAPHEME_BREAK_TEST, so the
 * build has to define it.
 */
#include "api/TextCut.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Goes through fromUcs4 because a point above 0xFFFF takes two code units: the family below is
// five points but eight units long.
QString codePoints(std::initializer_list<char32_t> points) {
    QString text;
    for (char32_t point : points)
        text.append(QString::fromUcs4(&point, 1));
    return text;
}

TEST(TextCut, CountsUserPerceivedCharacters) {
    const QString family = codePoints({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});  // one character
    const QString germanFlag = codePoints({0x1F1E9, 0x1F1EA});                       // one character
    const QString frenchFlag = codePoints({0x1F1EB, 0x1F1F7});
    const QString accented = QStringLiteral("e\u0301");  // one character
    const QString text = family + germanFlag + accented + QStringLiteral("xyz");

    struct Case {
        QString text;
        qsizetype count;
        QString expected;
    };
    // The sample text has six characters, so counts of 6 and 100 both expect all of it.
    const Case cases[] = {
        {text, 0, QString()},
        {text, 1, family},
        {text, 2, family + germanFlag},
        {text, 3, family + germanFlag + accented},
        {text, 4, family + germanFlag + accented + QStringLiteral("x")},
        {text, 6, text},
        {text, 100, text},
        {germanFlag + germanFlag + germanFlag + QStringLiteral("abc"), 2, germanFlag + germanFlag},
        // Two flags after a joined emoji sequence are two characters.
        {family + frenchFlag + germanFlag, 2, family + frenchFlag},
        {family + frenchFlag + germanFlag, 3, family + frenchFlag + germanFlag},
        // An odd indicator at the end of a run stands alone.
        {germanFlag + codePoints({0x1F1E9}) + QStringLiteral("a"), 2, germanFlag + codePoints({0x1F1E9})},
        // A lone surrogate is a character of its own and stays as it is.
        {QString(QChar(0xD800)) + QStringLiteral("ab"), 2, QString(QChar(0xD800)) + QStringLiteral("a")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstCharacters(c.text, c.count), c.expected) << c.text.toStdString() << " / " << c.count;
    }
}

// One line of Unicode's conformance file: the text, and the code-unit offsets where a
// character ends.
struct BreakCase {
    QString text;
    // Offsets count UTF-16 code units and rise along the line.
    std::vector<qsizetype> ends;
    QString line;
};

// Reads lines such as "÷ 0061 × 0308 ÷ 0062 ÷". A ÷ records the current length as an end, a ×
// records nothing, and another field is a hex code point to append; this example gives the ends 2
// and 3.
std::vector<BreakCase> readConformanceFile(QFile& file) {
    std::vector<BreakCase> cases;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const QString rule = line.section(u'#', 0, 0).trimmed();
        if (rule.isEmpty()) continue;
        BreakCase breakCase{{}, {}, line};
        for (const QString& field : rule.split(u' ', Qt::SkipEmptyParts)) {
            if (field == QStringLiteral("÷")) {
                // The mark that opens a line stands before any text and ends no character, so it
                // is left out.
                if (!breakCase.text.isEmpty()) breakCase.ends.push_back(breakCase.text.size());
            } else if (field != QStringLiteral("×")) {
                bool ok = false;
                const char32_t point = field.toUInt(&ok, 16);
                EXPECT_TRUE(ok) << line.toStdString();
                // Surrogate code points stand for lone code units.
                if (point >= 0xD800 && point <= 0xDFFF) {
                    breakCase.text.append(QChar(static_cast<char16_t>(point)));
                } else {
                    breakCase.text.append(QString::fromUcs4(&point, 1));
                }
            }
        }
        cases.push_back(breakCase);
    }
    return cases;
}

TEST(TextCut, AgreesWithUnicodesGraphemeConformanceFile) {
    QFile file(QStringLiteral(WICKLY_GRAPHEME_BREAK_TEST));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing " WICKLY_GRAPHEME_BREAK_TEST;
    const std::vector<BreakCase> cases = readConformanceFile(file);
    // A file that opens but yields few cases would let the loop below pass after comparing almost
    // nothing.
    ASSERT_GT(cases.size(), 500u);

    std::size_t failing = 0;
    for (const BreakCase& breakCase : cases) {
        bool agrees = true;
        // Goes one past the number of characters. With the ends 2 and 3 the expected lengths are
        // 0, 2, 3 and 3 again. The lookup needs at least one end, which the closing ÷ of a line
        // supplies.
        for (std::size_t characters = 0; characters <= breakCase.ends.size() + 1; ++characters) {
            const qsizetype end =
                characters == 0 ? 0 : breakCase.ends[std::min(characters, breakCase.ends.size()) - 1];
            agrees = agrees && firstCharacters(breakCase.text, static_cast<qsizetype>(characters)) ==
                                   breakCase.text.left(end);
        }
        // Prints the first ten failing lines only, while the count goes on for the total below.
        if (!agrees && ++failing <= 10) ADD_FAILURE() << breakCase.line.toStdString();
    }
    EXPECT_EQ(failing, 0u) << "of " << cases.size() << " lines";
}

}  // namespace
