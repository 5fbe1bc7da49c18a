#include "ChatDbBuilder.h"
#include "messages/MessageDates.h"
#include "messages/MessageWords.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

const QString greeting = QString::fromUtf8("Grüße 👋 — ça va?");

TEST(AttributedBody, ReadsTheStringAfterEachLengthPrefix) {
    const QString longText = QString(300, u'é') + greeting;     // 600+ bytes: a 3-byte prefix
    const QString veryLong = QString(70'000, u'x') + greeting;  // over 65,535 bytes: a 5-byte prefix
    for (int prefix : {1, 3, 5}) {
        EXPECT_EQ(attributedBodyText(ChatDbBuilder::attributedBody(greeting, prefix)), greeting) << prefix;
    }
    EXPECT_EQ(attributedBodyText(ChatDbBuilder::attributedBody(longText)), longText);
    EXPECT_EQ(attributedBodyText(ChatDbBuilder::attributedBody(veryLong)), veryLong);
}

TEST(AttributedBody, MalformedBlobsHoldNoText) {
    const QByteArray good = ChatDbBuilder::attributedBody(QStringLiteral("Hi"));
    const qsizetype lengthAt = good.indexOf(QByteArray("\x84\x01\x2B", 3)) + 3;
    auto withLengthByte = [&](char byte) {
        QByteArray blob = good;
        blob[lengthAt] = byte;
        return blob;
    };
    struct Case {
        const char* name;
        QByteArray blob;
    };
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
    const QString attachmentOnly = QStringLiteral(" \uFFFC \n");
    const QByteArray hiBlob = ChatDbBuilder::attributedBody(QStringLiteral("Hi"));
    EXPECT_EQ(wordsOf(attachmentOnly, std::nullopt), std::nullopt);
    EXPECT_EQ(wordsOf(attachmentOnly, hiBlob), "Hi");
    EXPECT_EQ(wordsOf(QStringLiteral("  See you\uFFFC at 5 \n"), hiBlob), "See you at 5");
    EXPECT_EQ(wordsOf(std::nullopt, ChatDbBuilder::attributedBody(QStringLiteral("\uFFFC Look "))), "Look");
    EXPECT_EQ(wordsOf(std::nullopt, ChatDbBuilder::attributedBody(QStringLiteral("\uFFFC"))), std::nullopt);
    EXPECT_EQ(wordsOf(std::nullopt, std::nullopt), std::nullopt);
}

TEST(MessageWords, ComparableWordsForgiveLineEndsQuotesAndSpacingButNotCase) {
    EXPECT_EQ(comparableWords(QStringLiteral("It\u2019s \u201Cdone\u201D\r\nBye\r")),
              comparableWords(QStringLiteral("  It's \"done\"\nBye\n ")));
    EXPECT_EQ(comparableWords(QStringLiteral("\u2018a\u2019")), "'a'");
    EXPECT_EQ(comparableWords(QStringLiteral("caf\u00E9")), comparableWords(QStringLiteral("cafe\u0301")));
    EXPECT_NE(comparableWords(QStringLiteral("Approved")), comparableWords(QStringLiteral("approved")));
}

TEST(MessageDates, SecondsOrNanosecondsSince2001) {
    const Instant reference = Instant(seconds(978'307'200));
    EXPECT_EQ(messageDate(0), reference);
    EXPECT_EQ(messageDate(1'000'000'000'000), reference + seconds(1'000'000'000'000));
    EXPECT_EQ(messageDate(1'000'000'000'001), reference + seconds(1000));  // nanoseconds, to the microsecond
    EXPECT_EQ(messageDate(764'000'000'123'456'789), reference + seconds(764'000'000) + microseconds(123'456));
    EXPECT_EQ(messageDate(764'000'000), reference + seconds(764'000'000));
    EXPECT_EQ(secondsSince2001(reference + seconds(10) + milliseconds(999)), 10);
    EXPECT_EQ(secondsSince2001(reference - milliseconds(1)), -1);
}

}  // namespace
