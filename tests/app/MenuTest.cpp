/*
 * Runs tables of inputs through MenuStatus::of and nextTextSentence and compares the menu line,
 * the dot and the sentence as whole values. The current time, the locale and the time zone are
 * passed in as arguments, so neither the machine's clock nor its settings decide a result.
 * Expected texts hold U+202F before AM or PM, and each loop swaps it for the space the installed
 * locale data uses before comparing.
 */
#include "WireSamples.h"
#include "app/MenuStatus.h"
#include "app/NextTextSentence.h"

#include <gtest/gtest.h>
#include <QJsonDocument>

namespace {

using Dot = MenuStatus::Dot;

// Rows that meet several conditions at once pin the precedence. Finishing beats signed out and
// unreachable; signed out beats a records problem and unreachable; a records problem beats
// unreachable; unreachable beats a Messages retry time; and that beats the ready line. A new
// condition needs a row that overlaps its neighbours, or its place in the order goes unchecked.
TEST(MenuStatus, FirstMatchWins) {
    // Green depends on the limits being present: the same answer without them still reads "Ready
    // to send", but with an amber dot.
    const QJsonObject limits{{"limits", QJsonObject{{"dailyLimit", 100}, {"paceSeconds", 30}}}};
    const CheckInAnswer allWell = checkInAnswerWith(limits);
    // Copying the plain menu keeps its other fields, so the row turns amber through needsYou
    // alone.
    QJsonObject needsYouMenu = plainCheckInAnswer()["menu"].toObject();
    needsYouMenu["needsYou"] = true;
    struct Case {
        const char* name;
        bool signedIn;
        bool unreachable;
        std::optional<CheckInAnswer> answer;
        MenuStatus status;
        // The defaults let ordinary rows stop after the status. Rows are filled by position, so
        // one that sets messagesRetryAt must also spell out the two fields before it.
        bool finishing = false;
        std::optional<QString> recordsProblem = std::nullopt;
        std::optional<Instant> messagesRetryAt = std::nullopt;
    };
    const Instant fiveAfterThree{std::chrono::seconds(1741100700)};  // 2025-03-04 15:05 UTC
    const Case cases[] = {
        {"signed out", false, true, allWell, {MenuStatus::notConnected, Dot::amber}},
        {"unreachable with an old answer", true, true, allWell, {MenuStatus::cantReach, Dot::amber}},
        {"no answer yet", true, false, std::nullopt, {std::nullopt, Dot::none}},
        {"all well", true, false, allWell, {"Ready to send", Dot::green}},
        {"no limits", true, false, checkInAnswerWith({}), {"Ready to send", Dot::amber}},
        {"paused",
         true,
         false,
         checkInAnswerWith(with(limits, {{"paused", true}})),
         {"Ready to send", Dot::amber}},
        {"held",
         true,
         false,
         checkInAnswerWith(with(limits, {{"held", true}})),
         {"Ready to send", Dot::amber}},
        {"needs you",
         true,
         false,
         checkInAnswerWith(with(limits, {{"menu", needsYouMenu}})),
         {"Ready to send", Dot::amber}},
        {"closing with a text in hand", true, true, allWell, {MenuStatus::finishing, Dot::amber}, true},
        {"closing while signed out", false, false, std::nullopt, {MenuStatus::finishing, Dot::amber}, true},
        {"no records kept",
         true,
         true,
         allWell,
         {"Wickly can't keep its records on this Mac, so it isn't sending: disk I/O error.", Dot::amber},
         false,
         "disk I/O error"},
        {"no records kept, signed out",
         false,
         false,
         allWell,
         {MenuStatus::notConnected, Dot::amber},
         false,
         "disk I/O error"},
        {"Messages isn't answering",
         true,
         false,
         allWell,
         {"Messages isn't answering. Wickly will try again at 3:05\u202FPM.", Dot::amber},
         false,
         std::nullopt,
         fiveAfterThree},
        {"Messages isn't answering, and Quillo can't be reached",
         true,
         true,
         allWell,
         {MenuStatus::cantReach, Dot::amber},
         false,
         std::nullopt,
         fiveAfterThree},
    };
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Each row is copied because the table is const and the expected line is edited; a row with no
    // line skips the edit.
    for (Case c : cases) {
        // Locale data differs in the space before AM/PM; compare with the locale's own.
        if (c.status.line)
            c.status.line->replace(u'\u202F', us.toString(QTime(15, 5), QLocale::ShortFormat).at(4));
        EXPECT_EQ(MenuStatus::of(c.signedIn, c.unreachable, c.answer, c.finishing, c.recordsProblem,
                                 c.messagesRetryAt, us, QTimeZone::utc()),
                  c.status)
            << c.name;
    }
}

// The wording depends on the calendar day in the given zone, not on UTC or hours elapsed. New York
// is five hours behind UTC in January, so 04:59Z on the 7th is 11:59 PM today, while 05:30Z is
// 12:30 AM tomorrow. A past day gets its full date, and text that isn't a full timestamp with a
// zone gives "soon".
TEST(NextTextSentence, TodayTomorrowOrTheDateInTheUsersZone) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QTimeZone newYork("America/New_York");
    // Without zone data for New York the rows below would fail for an unrelated reason, so the
    // test stops here.
    ASSERT_TRUE(newYork.isValid());
    // 2026-01-06 at 10:00 in New York, a Tuesday.
    const Instant now = *receivedTime(u"2026-01-06T15:00:00Z");
    const std::pair<QString, QString> cases[] = {
        {"2026-01-06T20:05:00Z", "The next text goes out at 3:05\u202FPM."},
        {"2026-01-06T20:05:00.250Z", "The next text goes out at 3:05\u202FPM."},
        {"2026-01-06T06:00:00Z", "The next text goes out at 1:00\u202FAM."},  // earlier today
        {"2026-01-07T05:30:00Z", "The next text goes out tomorrow at 12:30\u202FAM."},
        {"2026-01-07T04:59:00Z", "The next text goes out at 11:59\u202FPM."},  // still today there
        {"2026-01-08T14:00:00-05:00", "The next text goes out on Thursday, January 8 at 2:00\u202FPM."},
        {"2026-01-05T14:00:00Z", "The next text goes out on Monday, January 5 at 9:00\u202FAM."},
        {"tomorrow", "The next text goes out soon."},
        {"2026-01-08 14:00", "The next text goes out soon."},
    };
    for (const auto& [at, sentence] : cases) {
        QString expected = sentence;
        // Locale data differs in the space before AM/PM; compare with the locale's own.
        expected.replace(u'\u202F', us.toString(QTime(15, 5), QLocale::ShortFormat).at(4));
        EXPECT_EQ(nextTextSentence(at, now, us, newYork), expected) << at.toStdString();
    }
}

// The locale supplies the day and month names, their order and the 24-hour clock, while the words
// around them stay English. No space is swapped here, as 14:00 carries no AM or PM.
TEST(NextTextSentence, TheDateFollowsTheLocalesOrder) {
    const Instant now = *receivedTime(u"2026-01-06T09:00:00Z");
    const QString german = nextTextSentence("2026-01-08T14:00:00Z", now,
                                            QLocale(QLocale::German, QLocale::Germany), QTimeZone::utc());
    EXPECT_EQ(german, "The next text goes out on Donnerstag, 8. Januar at 14:00.");
}

}  // namespace
