/*
 * Checks how IdleOptions::read turns a list of command-line words into cases and durations, and
 * that words it cannot use give an error instead of options.
 */
#include "IdleOptions.h"

#include <gtest/gtest.h>

namespace {

TEST(IdleOptions, TheCasesComeInTheirOwnOrderWhateverTheOrderAsked) {
    const auto options = IdleOptions::read(
        {"--cases", "closed,headless", "--idle-seconds", "5", "--after-close-seconds", "0"});
    ASSERT_TRUE(options) << options.error().toStdString();
    EXPECT_EQ(options->cases, (std::vector{IdleCase::headless, IdleCase::closed}));
    EXPECT_EQ(options->idle, std::chrono::seconds{5});
    // Zero is accepted for the wait after closing, whereas the refusals below include zero for
    // --idle-seconds.
    EXPECT_EQ(options->afterClose, std::chrono::seconds{0});

    const auto defaults = IdleOptions::read({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->cases.size(), 3u);
    EXPECT_GT(defaults->afterClose, std::chrono::minutes{5}) << "five minutes and a margin";
}

TEST(IdleOptions, AWordOrNumberItCannotUseIsRefusedNamingIt) {
    const QStringList refused[] = {
        {"--cases", "headless,tray"},
        {"--cases", ""},
        {"--idle-seconds", "0"},
        {"--idle-seconds", "ten"},
        {"--idle-seconds"},
        {"--after-close-seconds", "-1"},
        {"--runs", "3"},
    };
    for (const QStringList& arguments : refused) {
        const auto options = IdleOptions::read(arguments);
        ASSERT_FALSE(options) << arguments.join(u' ').toStdString();
        // The message may quote either the option or its value. value(1) is used because a lone
        // --idle-seconds has no second element, and at(1) would be out of range there.
        EXPECT_TRUE(options.error().contains(arguments.at(0)) || options.error().contains(arguments.value(1)))
            << options.error().toStdString();
    }
}

}  // namespace
