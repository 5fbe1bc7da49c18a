/*
 * Checks which settings turn updates on, that the framework is made once, and how an install or
 * relaunch waits at the Installer's gate until the Agent allows it. Time comes from a ManualClock
 * that moves only when a gate test advances it. Those tests first wait until the gate is asleep,
 * then advance the clock and let the event loop run before they look at the counters.
 */
#include "EventLoop.h"
#include "HeldUpdateFramework.h"
#include "ManualClock.h"
#include "updates/Updates.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

TEST(Updates, OnlyAnHttpsFeedAndA32ByteKeyTurnUpdatesOn) {
    // 32 bytes encode to 44 Base64 characters, the last a single "=". Chopping one character
    // therefore removes just the padding, and the case of 44 asterisks has the right length but
    // the wrong alphabet.
    const QString key32 = QString::fromLatin1(QByteArray(32, '\x07').toBase64());
    const QString feed = QStringLiteral("https://updates.quillo.com/wickly.json");
    struct Case {
        const char* name;
        // A QVariant lets a case hold a value of the wrong type; an invalid one means the entry is
        // left out of the map altogether.
        QVariant feed;
        QVariant key;
        bool on;
    };
    const Case cases[] = {
        {"configured", feed, key32, true},
        {"http feed", "http://updates.quillo.com/wickly.json", key32, false},
        {"upper-case scheme", "HTTPS://updates.quillo.com/wickly.json", key32, false},
        {"feed without host", "https:///wickly.json", key32, false},
        {"feed not text", QUrl(feed), key32, false},
        {"no feed", QVariant(), key32, false},
        {"31-byte key", feed, QString::fromLatin1(QByteArray(31, '\x07').toBase64()), false},
        {"33-byte key", feed, QString::fromLatin1(QByteArray(33, '\x07').toBase64()), false},
        {"key not Base64", feed, QString(44, u'*'), false},
        {"key without padding", feed, key32.chopped(1), false},
        {"key not text", feed, QByteArray(32, '\x07').toBase64(), false},
        {"no key", feed, QVariant(), false},
    };
    for (const Case& c : cases) {
        QVariantMap information;
        if (c.feed.isValid()) information.insert(Updates::feedKey, c.feed);
        if (c.key.isValid()) information.insert(Updates::publicKeyKey, c.key);
        const auto settings = Updates::configured(information);
        EXPECT_EQ(settings.has_value(), c.on) << c.name;
        if (settings) {
            EXPECT_EQ(settings->feed, QUrl(feed));
            EXPECT_EQ(settings->publicKey, QByteArray(32, '\x07'));
            // The map gives no interval, so this is the default: 21,600 seconds, or six hours.
            EXPECT_EQ(settings->checkInterval, seconds(21'600));
        }
    }
}

TEST(Updates, TheFrameworkIsStartedOnce) {
    int made = 0;
    // Both functions can be null because this test brings nothing to the gate.
    Updates updates(std::make_shared<Installer>(nullptr, nullptr, std::make_shared<ManualClock>()),
                    [&](UpdateFramework::Settings) {
                        ++made;
                        return std::unique_ptr<UpdateFramework>();
                    });
    updates.start({});
    EXPECT_EQ(made, 0);
    const QVariantMap information{
        {Updates::feedKey, "https://updates.quillo.com/f"},
        {Updates::publicKeyKey, QString::fromLatin1(QByteArray(32, 'k').toBase64())}};
    // Declared before `running` because the framework keeps its address and must be destroyed
    // first.
    UpdateFramework::ReadyToInstall offer;
    Updates running(std::make_shared<Installer>(nullptr, nullptr, std::make_shared<ManualClock>()),
                    [&](UpdateFramework::Settings) {
                        ++made;
                        return std::make_unique<HeldUpdateFramework>(&offer);
                    });
    running.start(information);
    running.start(information);
    EXPECT_TRUE(running.started());
    // The counter is shared by both objects, so 1 means that neither the empty settings nor the
    // second start made a framework.
    EXPECT_EQ(made, 1);
}

// The gate asks the Agent every minute until it may relaunch, installs, and lets the Agent go
// two minutes later when the process is still there.
TEST(Installer, AsksEveryMinuteUntilTheAgentMayRelaunch) {
    auto clock = std::make_shared<ManualClock>();
    clock->setAutoAdvance(false);
    // Two refusals, then consent. A fourth question would make at() throw.
    std::vector<bool> answers{false, false, true};
    int asked = 0;
    int letGo = 0;
    auto installer = std::make_shared<Installer>(
        [&]() -> QCoro::Task<bool> { co_return answers.at(asked++); }, [&] { ++letGo; }, clock);

    std::vector<int> installed;
    EXPECT_TRUE(installer->readyToInstall([&] { installed.push_back(1); }));
    EXPECT_TRUE(installer->readyToInstall([&] { installed.push_back(2); }));  // only the newest counts
    EXPECT_EQ(asked, 0);  // the framework hears its answer first
    // The clock may be advanced only once the gate is asleep; otherwise the sleep would start from
    // the later time and end a minute too late.
    ASSERT_TRUE(runUntil([&] { return clock->pendingSleeps() == 1; }));
    EXPECT_EQ(asked, 1);

    clock->advance(seconds(59));
    settle();
    EXPECT_EQ(asked, 1);
    clock->advance(seconds(1));
    // The count rises before the gate goes back to sleep, so waiting for the count alone could
    // advance the clock too early.
    ASSERT_TRUE(runUntil([&] { return asked == 2 && clock->pendingSleeps() == 1; }));
    clock->advance(seconds(60));
    ASSERT_TRUE(runUntil([&] { return installed.size() == 1; }));
    EXPECT_EQ(installed, std::vector{2});
    EXPECT_EQ(letGo, 0);
    EXPECT_TRUE(installer->waiting());

    // The install has run but the process is still there. The Agent is kept for 120 seconds:
    // nothing happens at 119, and the next second lets it go.
    clock->advance(seconds(119));
    settle();
    EXPECT_EQ(letGo, 0);
    clock->advance(seconds(1));
    ASSERT_TRUE(runUntil([&] { return letGo == 1; }));
    EXPECT_FALSE(installer->waiting());
    EXPECT_EQ(clock->sleeps(), (std::vector<milliseconds>{seconds(60), seconds(60), seconds(120)}));
}

TEST(Installer, AGateWhoseInstallerIsGoneEnds) {
    auto clock = std::make_shared<ManualClock>();
    clock->setAutoAdvance(false);
    int asked = 0;
    auto installer = std::make_shared<Installer>(
        [&]() -> QCoro::Task<bool> {
            ++asked;
            co_return false;
        },
        [] {}, clock);
    installer->readyToInstall([] {});
    ASSERT_TRUE(runUntil([&] { return clock->pendingSleeps() == 1; }));
    // Destroys the installer while its gate sleeps. The sleep still ends, but the gate must
    // neither keep the installer alive nor ask the Agent again, so the count stays at 1.
    installer.reset();
    clock->advance(seconds(60));
    settle();
    EXPECT_EQ(asked, 1);
}

// A relaunch that is no update's waits at the same gate; one no longer wanted lets the Agent go
// at once; an update that comes meanwhile relaunches in its place.
TEST(Installer, ARelaunchWaitsAtTheGateAndGivesWayToAnUpdate) {
    struct Case {
        const char* name;
        bool stillWanted;
        bool updateComes;
        int relaunched;
        int installed;
        int letGoAtOnce;
    };
    for (const Case& test :
         {Case{"wanted", true, false, 1, 0, 0}, Case{"no longer wanted", false, false, 0, 0, 1},
          Case{"an update comes", true, true, 0, 1, 0}}) {
        SCOPED_TRACE(test.name);
        auto clock = std::make_shared<ManualClock>();
        clock->setAutoAdvance(false);
        std::vector<bool> answers{false, true};
        int asked = 0;
        int letGo = 0;
        auto installer = std::make_shared<Installer>(
            [&]() -> QCoro::Task<bool> { co_return answers.at(asked++); }, [&] { ++letGo; }, clock);
        int relaunched = 0;
        int installed = 0;
        // The callback's result says whether the relaunch is still wanted; false lets the Agent go
        // without the wait.
        installer->relaunchWhenReady([&] {
            if (test.stillWanted) ++relaunched;
            return test.stillWanted;
        });
        // If this second callback ran, `relaunched` would be too high in each of the cases.
        installer->relaunchWhenReady([&] { return ++relaunched, true; });  // one per closing: the first waits
        ASSERT_TRUE(runUntil([&] { return clock->pendingSleeps() == 1; }));
        EXPECT_EQ(asked, 1);  // the Agent was busy
        // Arrives while the gate sleeps after the first refusal and joins it instead of opening
        // another, so the Agent is still asked only twice.
        if (test.updateComes) installer->readyToInstall([&] { ++installed; });
        clock->advance(seconds(60));
        ASSERT_TRUE(runUntil([&] { return asked == 2; }));
        settle();
        EXPECT_EQ(relaunched, test.relaunched);
        EXPECT_EQ(installed, test.installed);
        EXPECT_EQ(letGo, test.letGoAtOnce);
        EXPECT_EQ(installer->waiting(), test.letGoAtOnce == 0);
        // A relaunch or install that did not end the process lets the Agent go after a while.
        clock->advance(Installer::releaseWait);
        settle();
        // Once in each case: the relaunch no longer wanted has already let the Agent go, and the
        // elapsed time must not do it again.
        EXPECT_EQ(letGo, 1);
        EXPECT_FALSE(installer->waiting());
    }
}

}  // namespace
