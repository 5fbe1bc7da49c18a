/*
 * Checks time text in both directions. sentTimeText writes an instant as UTC to the second,
 * sentTimeCanSay tells whether an instant fits that form, and receivedTime reads text with a zone
 * and an optional fraction, or gives nullopt. The number 1741100767 is 2025-03-04T15:06:07Z
 * throughout.
 */
#include "api/TimeForms.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

// The cast cuts to Instant's own tick, so expected values lose the digits that type cannot hold.
Instant at(qint64 secondsSinceEpoch, qint64 nanos = 0) {
    return Instant(duration_cast<Instant::duration>(seconds(secondsSinceEpoch) + nanoseconds(nanos)));
}

TEST(TimeForms, SentFormIsUtcWithZAndDropsFractions) {
    EXPECT_EQ(sentTimeText(at(1741100767)), "2025-03-04T15:06:07Z");
    // One nanosecond short of the next second still gives 07, because the fraction is cut and not
    // rounded.
    EXPECT_EQ(sentTimeText(at(1741100767, 999'999'999)), "2025-03-04T15:06:07Z");
    EXPECT_EQ(sentTimeText(at(0)), "1970-01-01T00:00:00Z");
}

TEST(TimeForms, TheSentFormSaysYearsOneThroughNineThousandNineHundredNinetyNine) {
    const Instant firstSecond = Instant(sys_days(year(1) / January / 1));
    const Instant lastSecond =
        Instant(sys_days(year(9999) / December / 31)) + hours(23) + minutes(59) + seconds(59);
    struct Case {
        Instant time;
        bool canSay;
    };
    // One microsecond before year 1 is out, while 999999 microseconds after the last second of
    // 9999 are still in, since the written text drops them.
    const Case cases[] = {
        {firstSecond, true},
        {firstSecond - microseconds(1), false},
        {lastSecond + microseconds(999'999), true},
        {lastSecond + seconds(1), false},
        {at(1741100767), true},
        {Instant::min(), false},
        {Instant::max(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sentTimeCanSay(c.time), c.canSay) << c.time.time_since_epoch().count();
    }
    EXPECT_EQ(sentTimeText(firstSecond), "0001-01-01T00:00:00Z");
    EXPECT_EQ(sentTimeText(lastSecond), "9999-12-31T23:59:59Z");
}

TEST(TimeForms, ReceivedFormsWithAndWithoutFractions) {
    struct Case {
        const char* text;
        std::optional<Instant> expected;
    };
    // An offset is subtracted to reach UTC: 16:06:07+01:00 and 10:36:07.5-04:30 both fall in the
    // second 15:06:07.
    const Case cases[] = {
        {"2025-03-04T15:06:07Z", at(1741100767)},
        {"2025-03-04T15:06:07.250Z", at(1741100767, 250'000'000)},
        {"2025-03-04T15:06:07.123456789Z", at(1741100767, 123'456'789)},
        {"2025-03-04T16:06:07+01:00", at(1741100767)},
        {"2025-03-04T10:36:07.5-04:30", at(1741100767, 500'000'000)},
        {"2025-01-01T00:00:00.000Z", at(1735689600)},
        {"2025-03-04T15:06:07", std::nullopt},       // no zone
        {"2025-03-04 15:06:07Z", std::nullopt},      // no "T"
        {"2025-02-30T15:06:07Z", std::nullopt},      // no such day
        {"2025-03-04T24:00:00Z", std::nullopt},      // no such hour
        {"2025-03-04T15:06:07.Z", std::nullopt},     // empty fraction
        {"2025-03-04T15:06:07+0100", std::nullopt},  // offset without colon
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(receivedTime(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

}  // namespace
