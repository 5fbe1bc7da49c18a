/*
 * Raises real signals in the test process to check that QuitSignals turns each into one
 * quitRequested from the event loop, and that its destructor restores the earlier handlers.
 */
#include "EventLoop.h"
#include "platform/QuitSignals.h"

#include <gtest/gtest.h>
#include <csignal>

namespace {

TEST(QuitSignals, TerminateAndInterruptEachAskOnceToQuitOnTheEventLoop) {
    QuitSignals quitSignals;
    int asked = 0;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, [&] { ++asked; });

    for (const int signal : {SIGTERM, SIGINT}) {
        const int before = asked;
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_EQ(asked, before) << "the handler itself emits nothing";
        EXPECT_TRUE(runUntil([&] { return asked > before; })) << signal;
        // Gives a second, unwanted request time to arrive before the count is checked.
        settle();
        EXPECT_EQ(asked, before + 1) << signal;
    }
}

TEST(QuitSignals, TheHandlersItReplacedComeBack) {
    struct sigaction ignore {};
    // Differs from the default action, so a destructor that merely reset the signals to SIG_DFL
    // would be caught.
    ignore.sa_handler = SIG_IGN;
    struct sigaction savedTerminate {};
    struct sigaction savedInterrupt {};
    ::sigaction(SIGTERM, &ignore, &savedTerminate);
    ::sigaction(SIGINT, &ignore, &savedInterrupt);

    { QuitSignals quitSignals; }

    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        EXPECT_EQ(current.sa_handler, SIG_IGN) << signal;
    }
    ::sigaction(SIGTERM, &savedTerminate, nullptr);
    ::sigaction(SIGINT, &savedInterrupt, nullptr);
}

}  // namespace
