/*
 * Checks how a watch over sent guids prunes old entries, asks which of the rest were delivered and
 * gives them back in order. Every test fills sentAt by hand, passes a fake look-up and a fixed
 * time to delivered, and runs the task to its end with await. Answered guids leave the watch
 * through forget, while old ones go during delivered itself.
 */
#include "EventLoop.h"
#include "agent/DeliveredWatch.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

// Fixed and passed in, so ages are exact to the second at the one-day limit.
const Instant now = Instant(seconds(1741100767));

// A lookup that answers from a set, or fails, and counts its calls.
struct LookUpFake {
    QSet<QString> delivered;
    bool fails = false;
    int calls = 0;

    // The fake must outlive the task, since the lambda holds only a pointer to it.
    DeliveredWatch::LookUp lookUp() {
        return [this](QStringList guids) -> QCoro::Task<Result<QSet<QString>, ChatDatabaseError>> {
            ++calls;
            if (fails) co_return std::unexpected(ChatDatabaseError::query("locked"));
            QSet<QString> found;
            for (const QString& guid : guids) {
                if (delivered.contains(guid)) found.insert(guid);
            }
            co_return found;
        };
    }
};

TEST(DeliveredWatch, EntriesLiveLessThanADay) {
    DeliveredWatch watch;
    // Ages are 86,399, 86,400 and -60 seconds: exactly a day is already too old, and a time ahead
    // of now is kept.
    watch.sentAt = {
        {"young", now - seconds(86'399)}, {"old", now - seconds(86'400)}, {"future", now + seconds(60)}};
    // The database knows "old" too, so its absence below comes from the pruning.
    LookUpFake database{{"young", "old", "future"}};
    const auto found = await(watch.delivered(database.lookUp(), now));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (QStringList{"future", "young"}));
    EXPECT_FALSE(watch.sentAt.contains("old"));
}

TEST(DeliveredWatch, AnEmptyWatchDoesNotAsk) {
    DeliveredWatch watch;
    watch.sentAt = {{"old", now - seconds(90'000)}};
    LookUpFake database;
    // The fallback "wrong" keeps an error from passing as an empty list.
    EXPECT_EQ(await(watch.delivered(database.lookUp(), now)).value_or(QStringList{"wrong"}), QStringList{});
    EXPECT_EQ(database.calls, 0);
}

TEST(DeliveredWatch, ReportsTheDeliveredInOrderAndForgetsWhatWasAnswered) {
    DeliveredWatch watch;
    watch.sentAt = {{"C", now}, {"A", now}, {"B", now}};
    LookUpFake database{{"C", "A"}};
    const auto found = await(watch.delivered(database.lookUp(), now));
    EXPECT_EQ(found.value_or(QStringList{}), (QStringList{"A", "C"}));
    watch.forget(*found);
    EXPECT_EQ(watch.sentAt.size(), 1u);
    EXPECT_TRUE(watch.sentAt.contains("B"));
}

TEST(DeliveredWatch, AtMost500PerCheckInTheSmallestFirst) {
    DeliveredWatch watch;
    LookUpFake database;
    for (int i = 0; i < 600; ++i) {
        // Padding to three digits makes text order equal number order; without it G10 would sort
        // before G2.
        const QString guid = QStringLiteral("G%1").arg(i, 3, 10, QLatin1Char('0'));
        watch.sentAt[guid] = now;
        database.delivered.insert(guid);
    }
    const auto first = await(watch.delivered(database.lookUp(), now)).value_or(QStringList{});
    ASSERT_EQ(first.size(), 500);
    EXPECT_EQ(first.front(), "G000");
    EXPECT_EQ(first.back(), "G499");
    // Makes room under the limit, so the second call reaches G500 to G599.
    watch.forget(first);
    const auto second = await(watch.delivered(database.lookUp(), now)).value_or(QStringList{});
    ASSERT_EQ(second.size(), 100);
    EXPECT_EQ(second.front(), "G500");
}

TEST(DeliveredWatch, AFailedLookupKeepsThePruningAndTheEntries) {
    DeliveredWatch watch;
    watch.sentAt = {{"old", now - seconds(86'400)}, {"kept", now}};
    // "kept" counts as delivered here, so only the failure keeps it from being found, and it stays
    // for a later look-up.
    LookUpFake database{{"kept"}, true};
    EXPECT_FALSE(await(watch.delivered(database.lookUp(), now)));
    EXPECT_EQ(watch.sentAt.size(), 1u);
    EXPECT_TRUE(watch.sentAt.contains("kept"));
}

}  // namespace
