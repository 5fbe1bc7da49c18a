#include "ChatDbBuilder.h"
#include "messages/MessageDates.h"
#include "messages/MessageWords.h"

#include <gtest/gtest.h>

#include <limits>

using namespace std::chrono;

namespace {

// Mixes characters of one to four bytes: 24 bytes in UTF-8 but 17 UTF-16 units. A reader that took
// the length prefix for a count of characters would cut it in the wrong place.
const QString greeting = QString::fromUtf8("Grüße 👋 — ça va?");

TEST(AttributedBody, ReadsTheStringAfterEachLengthPrefix) {
    const QString longText = QString(300, u'é') + greeting;     // 600+ bytes: a 3-byte prefix
    const QString veryLong = QString(70'000, u'x') + greeting;  // over 65,535 bytes: a 5-byte prefix
    // The same short text is written with each prefix size, so the reader has to go by the prefix
    // it finds and not expect the shortest one.
    for (int prefix : {1, 3, 5}) {
        EXPECT_EQ(attributedBodyText(ChatDbBuilder::attributedBody(greeting, prefix)), greeting) << prefix;
    }
    EXPECT_EQ(attributedBodyText(ChatDbBuilder::attributedBody(longText)), longText);
    EXPECT_EQ(attributedBodyText(ChatDbBuilder::attributedBody(veryLong)), veryLong);
    const QString marked = QChar(0xFEFF) + greeting;  // not a byte order mark to drop: a character
    EXPECT_EQ(attributedBodyText(ChatDbBuilder::attributedBody(marked)), marked);
}

TEST(AttributedBody, MalformedBlobsHoldNoText) {
    const QByteArray good = ChatDbBuilder::attributedBody(QStringLiteral("Hi"));
    // The length byte comes right after the three lead bytes, so the malformed blobs below can
    // keep everything before it and replace what follows.
    const qsizetype lengthAt = good.indexOf(QByteArray("\x84\x01\x2B", 3)) + 3;
    // Works on a copy, so the good blob stays intact for the next case.
    auto withLengthByte = [&](char byte) {
        QByteArray blob = good;
        blob[lengthAt] = byte;
        return blob;
    };
    struct Case {
        const char* name;
        QByteArray blob;
    };
    // The byte arrays are given explicit sizes because some hold a NUL, where a plain C string
    // would end. In "length past the end" the prefix claims at least 32,767 bytes while two
    // follow; trusting it would read beyond the blob. In "invalid UTF-8" the byte C3 opens a
    // two-byte character that 28 can't complete, and the whole string is refused instead of
    // patched with replacement characters.
    const Case cases[] = {
        {"length byte 0x80", withLengthByte('\x80')},
        {"length byte 0x83", withLengthByte('\x83')},
        {"length zero", withLengthByte('\x00')},
        {"length past the end", good.left(lengthAt) + QByteArray("\x81\xFF\x7FHi", 5)},
        {"cut inside a 16-bit length", good.left(lengthAt) + QByteArray("\x81\x05", 2)},
        {"cut inside a 32-bit length", good.left(lengthAt) + QByteArray("\x82\x05\x00\x00", 4)},
        {"cut right after the lead", good.left(lengthAt)},
        {"no marker", QByteArray("streamtyped \x84\x01\x2B\x02Hi", 17)},
        {"lead too far from the marker", QByteArray("NSString0123456789AB\x84\x01\x2B\x02Hi", 25)},
        {"invalid UTF-8", good.left(lengthAt) + QByteArray("\x02\xC3\x28", 3)},
        {"empty", QByteArray()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attributedBodyText(c.blob), std::nullopt) << c.name;
}

TEST(MessageWords, TextFirstThenTheBlobWithoutAttachmentMarks) {
    // U+FFFC marks the place of an attachment. With it and the blanks removed nothing is left,
    // which counts as having no text, so the blob gets its turn.
    const QString attachmentOnly = QStringLiteral(" \uFFFC \n");
    const QByteArray hiBlob = ChatDbBuilder::attributedBody(QStringLiteral("Hi"));
    EXPECT_EQ(wordsOf(attachmentOnly, std::nullopt), std::nullopt);
    EXPECT_EQ(wordsOf(attachmentOnly, hiBlob), "Hi");
    // The blob says "Hi", but the text column has words of its own and wins. The mark is dropped
    // without putting a space in its place.
    EXPECT_EQ(wordsOf(QStringLiteral("  See you\uFFFC at 5 \n"), hiBlob), "See you at 5");
    EXPECT_EQ(wordsOf(std::nullopt, ChatDbBuilder::attributedBody(QStringLiteral("\uFFFC Look "))), "Look");
    // A blob holding only a mark gives no words rather than an empty string, so a caller has one
    // case to test for.
    EXPECT_EQ(wordsOf(std::nullopt, ChatDbBuilder::attributedBody(QStringLiteral("\uFFFC"))), std::nullopt);
    EXPECT_EQ(wordsOf(std::nullopt, std::nullopt), std::nullopt);
}

TEST(MessageWords, ComparableWordsForgiveLineEndsQuotesAndSpacingButNotCase) {
    // Both sides become the same three words on two lines: CR LF and a lone CR count as a line
    // feed, curly quotes become straight, and blanks at the ends go.
    EXPECT_EQ(comparableWords(QStringLiteral("It\u2019s \u201Cdone\u201D\r\nBye\r")),
              comparableWords(QStringLiteral("  It's \"done\"\nBye\n ")));
    EXPECT_EQ(comparableWords(QStringLiteral("\u2018a\u2019")), "'a'");
    // One é is a single code point and the other an e followed by a combining accent, so the
    // comparison has to normalize Unicode first.
    EXPECT_EQ(comparableWords(QStringLiteral("caf\u00E9")), comparableWords(QStringLiteral("cafe\u0301")));
    EXPECT_NE(comparableWords(QStringLiteral("Approved")), comparableWords(QStringLiteral("approved")));
    // Messages drops the object replacement character from the words it stores.
    EXPECT_EQ(comparableWords(QStringLiteral("See \uFFFCthe file")),
              comparableWords(QStringLiteral("See the file")));
}

TEST(MessageWords, MessagesTakesEveryTextButNulsAndLoneSurrogates) {
    struct Case {
        QString text;
        bool takes;
    };
    // D83D is a high surrogate and DE00 a low one; only in that order do they form a character,
    // U+1F600. Each refused pairing breaks the rule in a different way, so a check that merely
    // counts highs and lows would let the reversed pair through.
    const Case cases[] = {
        {QString(), true},
        {QStringLiteral("caf\u00E9 \U0001F600"), true},
        {QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), false},
        {QString(QChar(0xD83D)), false},                                  // high, at the end
        {QString(QChar(0xD83D)) + QStringLiteral("a"), false},            // high, then no low
        {QStringLiteral("a") + QChar(0xDE00), false},                     // low, alone
        {QString(QChar(0xDE00)) + QChar(0xD83D), false},                  // the pair reversed
        {QString(QChar(0xD83D)) + QChar(0xDE00) + QChar(0xDE00), false},  // one low too many
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messagesCanTake(c.text), c.takes) << c.text.toStdString();
    }
}

TEST(MessageDates, SecondsOrNanosecondsSince2001) {
    // 978,307,200 seconds lie between the Unix epoch and the start of 2001 in UTC, from which
    // Messages counts its dates.
    const Instant reference = Instant(seconds(978'307'200));
    EXPECT_EQ(messageDate(0), reference);
    // The boundary itself is still read as seconds. One more makes the value nanoseconds:
    // 1,000,000,000,001 becomes 1,000 seconds, and the odd nanosecond is dropped.
    EXPECT_EQ(messageDate(1'000'000'000'000), reference + seconds(1'000'000'000'000));
    EXPECT_EQ(messageDate(1'000'000'000'001), reference + seconds(1000));  // nanoseconds, to the microsecond
    EXPECT_EQ(messageDate(764'000'000'123'456'789), reference + seconds(764'000'000) + microseconds(123'456));
    EXPECT_EQ(messageDate(764'000'000), reference + seconds(764'000'000));
    EXPECT_EQ(secondsSince2001(reference + seconds(10) + milliseconds(999)), 10);
    // Rounds down, not towards zero: a millisecond before the reference is second -1, where
    // truncation would give 0 and merge it with the second after.
    EXPECT_EQ(secondsSince2001(reference - milliseconds(1)), -1);
}

// Whatever a row holds, reading its date is defined behaviour and keeps its order.
TEST(MessageDates, ExtremeStoredValuesStayInRange) {
    const Instant reference = Instant(seconds(978'307'200));
    // The values lie on both sides of the negative limit of a million million seconds, with the
    // two ends of the 64-bit range added.
    const qint64 stored[] = {std::numeric_limits<qint64>::min(), -1'000'000'000'001, -1'000'000'000'000, -1,
                             std::numeric_limits<qint64>::max()};
    for (const qint64 value : stored) {
        const Instant date = messageDate(value);
        EXPECT_EQ(date >= reference, value >= 0) << value;
    }
    // The lowest value is held at that limit. As microseconds the limit is 10 to the 18th and fits
    // in 64 bits, while the unclamped number of seconds would overflow.
    EXPECT_EQ(messageDate(std::numeric_limits<qint64>::min()), reference - seconds(1'000'000'000'000));
}

}  // namespace

#include "messages/ChatStatements.h"

namespace {

// The statements are a fixed contract with the shape of the Messages database: any change to
// their text is a change of behaviour.
TEST(ChatStatements, TextsAreExact) {
    const QString columns =
        "m.ROWID, m.guid, c.guid, c.ROWID, m.is_from_me, m.date, m.text, m.attributedBody, "
        "m.cache_has_attachments,\n"
        "m.is_delivered, m.is_sent, m.error, m.service, h.id";
    const QString source =
        "FROM message m\nJOIN chat c ON c.ROWID = (SELECT cmj.chat_id FROM chat_message_join cmj WHERE "
        "cmj.message_id "
        "= m.ROWID ORDER BY cmj.chat_id LIMIT 1)\nLEFT JOIN handle h ON h.ROWID = m.handle_id";
    const QString date = "(CASE WHEN m.date > 1000000000000 THEN m.date / 1000000000 ELSE m.date END)";
    const QString row = "SELECT " + columns + " " + source;

    EXPECT_EQ(
        ChatStatements::messagesAfter(),
        row + "\nWHERE m.ROWID > ?1 AND (?2 IS NULL OR " + date +
            " >= ?2)\n  AND COALESCE(m.item_type, 0) = 0 AND COALESCE(m.associated_message_type, 0) = 0\n  "
            "AND "
            "(m.is_from_me = 0 OR (COALESCE(m.error, 0) = 0 AND m.is_sent = 1))\nORDER BY m.ROWID\nLIMIT ?3");
    const QString handle =
        "(h.id COLLATE NOCASE IN (?1, ?2) OR h.uncanonicalized_id COLLATE NOCASE IN (?1, ?2))";
    const QString rowHandle =
        "(h.id COLLATE NOCASE IN (?1, ?2) OR h.uncanonicalized_id COLLATE NOCASE IN (?1, ?2) OR "
        "c.chat_identifier COLLATE NOCASE IN (?1, ?2))";
    EXPECT_EQ(ChatStatements::lastService(),
              "SELECT m.service FROM message m JOIN handle h ON h.ROWID = m.handle_id\nWHERE " + handle +
                  " AND COALESCE(m.error, 0) = 0 AND COALESCE(m.associated_message_type, 0) = 0\nORDER BY " +
                  date + " DESC, m.ROWID DESC\nLIMIT 1");
    EXPECT_EQ(ChatStatements::findSentText(),
              row + "\nWHERE m.is_from_me = 1 AND " + rowHandle +
                  "\n  AND COALESCE(m.associated_message_type, 0) = 0\nORDER BY "
                  "m.ROWID");
    EXPECT_EQ(ChatStatements::findSentPicture(),
              row + "\nWHERE m.is_from_me = 1 AND " + rowHandle +
                  "\n  AND COALESCE(m.associated_message_type, 0) = 0\n  AND EXISTS (\n    SELECT 1 FROM "
                  "message_attachment_join maj JOIN attachment a ON a.ROWID = maj.attachment_id\n    WHERE "
                  "maj.message_id = m.ROWID AND a.transfer_name = ?3\n  )\nORDER BY m.ROWID");
    EXPECT_EQ(
        ChatStatements::ownNumber(),
        "SELECT CASE WHEN m.destination_caller_id LIKE '+%' THEN m.destination_caller_id ELSE "
        "substr(m.account, 3) END\nFROM message m\nWHERE m.is_from_me = 1 AND (m.destination_caller_id LIKE "
        "'+%' OR m.account LIKE 'p:+%')\nORDER BY " +
            date + " DESC, m.ROWID DESC\nLIMIT 1");
    EXPECT_EQ(ChatStatements::deliveredGuids(3),
              "SELECT guid FROM message WHERE is_delivered = 1 AND guid IN (?1, ?2, ?3)");
    EXPECT_EQ(
        ChatStatements::chatHandles(2),
        "SELECT chj.chat_id, h.id FROM chat_handle_join chj JOIN handle h ON h.ROWID = chj.handle_id WHERE "
        "chj.chat_id IN (?1, ?2)");
    EXPECT_EQ(ChatStatements::probe(), "SELECT 1 FROM message LIMIT 1");
}

}  // namespace
