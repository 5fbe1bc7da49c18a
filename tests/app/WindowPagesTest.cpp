/*
 * Checks how a window page's address is built, how a page is kept for one later use, and how
 * signing in and out adds and removes the login item. The login item tests drive LoginItemSync
 * through apply, first with an item that needs no prompting, then with one that holds its answers
 * back while a second call is made. They check the stored key as well as the item, since the user
 * can change the item alone.
 */
#include "AppFixture.h"
#include "app/AppState.h"
#include "app/LoginItemSync.h"
#include "app/window/ResumePage.h"
#include "async/Wakeup.h"

#include <gtest/gtest.h>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <deque>

namespace {

TEST(WindowURL, TheHandOffCarriesTheCodeAndTheWholePage) {
    const QUrl base("https://app.quillo.com");
    EXPECT_EQ(AppState::windowURL(base, "W1", "/mac/today").toString(QUrl::FullyEncoded),
              "https://app.quillo.com/mac/open?code=W1&next=/mac/today");
    // A page's own query stays whole: its "&" cannot split the hand-off's items.
    const QUrl withQuery = AppState::windowURL(base, "a+b/c", "/mac/setup?step=2&x=a b");
    // In the code, + becomes %2B, because a bare + can be read as a space; in the page, & becomes
    // %26 while ? and = can stand as they are.
    EXPECT_EQ(withQuery.toString(QUrl::FullyEncoded),
              "https://app.quillo.com/mac/open?code=a%2Bb/c&next=/mac/setup?step=2%26x=a%20b");
    EXPECT_EQ(QUrlQuery(withQuery).queryItemValue("next", QUrl::FullyDecoded), "/mac/setup?step=2&x=a b");
    EXPECT_EQ(AppState::windowURL(QUrl("http://127.0.0.1:8080/quillo"), "W1", "/mac/today").path(),
              "/quillo/mac/open");
}

TEST(ResumePage, OnlyMacPagesOtherThanTheHandOffAreKept) {
    const Instant at = *receivedTime(u"2026-03-04T05:06:07Z");
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"https://app.quillo.com/mac/setup?step=fda&b=%2F", "/mac/setup?step=fda&b=%2F"},
        {"https://app.quillo.com/mac/caf%C3%A9", "/mac/café"},
        {"https://app.quillo.com/mac/today", "/mac/today"},
        {"https://app.quillo.com/mac/open?code=W1", std::nullopt},
        {"https://app.quillo.com/mac", std::nullopt},
        {"https://app.quillo.com/settings", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, page] : cases) {
        // An accepted page loses its scheme and host but keeps its query. Encoded letters are
        // decoded, so caf%C3%A9 is kept as café, while %2F in the query stays encoded.
        const auto made = ResumePage::make(QUrl(url), at);
        EXPECT_EQ(made ? std::optional(made->page) : std::nullopt, page) << url.toStdString();
    }
}

TEST(ResumePage, StoredAsSecondsSince2001AndUsedOnce) {
    // Declared before the settings, so it is destroyed after them: QSettings may still write its
    // file when it goes.
    QTemporaryDir folder;
    QSettings defaults(folder.filePath("Wickly.conf"), QSettings::IniFormat);
    const ResumePage page{"/mac/setup", *receivedTime(u"2001-01-01T00:10:00.5Z")};
    // Ten minutes and half a second into 2001 is 600.5: the fraction is kept.
    EXPECT_EQ(page.toJson(), R"({"at":600.5,"page":"/mac/setup"})");
    page.save(defaults);
    EXPECT_EQ(ResumePage::load(defaults), page);
    EXPECT_EQ(ResumePage::load(defaults), std::nullopt);

    for (const QByteArray stored :
         {R"({"page":"/mac/setup"})", R"({"page":1,"at":2})", R"({"page":"/mac/x","at":"2"})",
          R"({"page":"/mac/x","at":1e300})", R"({"page":"/mac/x","at":9709679120609.5})",
          R"({"page":"/mac/x","at":-9.5e12})", "[]", "nonsense"}) {
        defaults.setValue(ResumePage::key, stored);
        EXPECT_EQ(ResumePage::load(defaults), std::nullopt) << stored.toStdString();
        EXPECT_FALSE(defaults.contains(ResumePage::key));
    }
}

TEST(LoginItemSync, AddedOncePerSignIn) {
    const auto item = std::make_shared<RecordingLoginItem>();
    QTemporaryDir folder;
    const auto defaults = std::make_shared<QSettings>(folder.filePath("Wickly.conf"), QSettings::IniFormat);
    const auto sync = std::make_shared<LoginItemSync>(defaults, item);

    await(sync->apply(true));  // first sign-in
    EXPECT_EQ(item->adds, 1);
    item->on = false;          // the user removes it
    await(sync->apply(true));  // the next launch, still signed in
    EXPECT_FALSE(item->on);
    // The stored key decides, not the item's state: it is still set from the first sign-in, so the
    // item stays off.
    EXPECT_EQ(item->adds, 1);

    await(sync->apply(false));  // sign-out
    EXPECT_FALSE(defaults->contains("QuilloForMacAddedLoginItem"));
    await(sync->apply(true));  // signed in again: added again
    EXPECT_TRUE(item->on);
    EXPECT_EQ(item->adds, 2);
    await(sync->apply(false));
    EXPECT_FALSE(item->on);
}

// A login item whose system answers each question only when the test lets it.
class SlowLoginItem final : public LoginItem {
public:
    bool on = true;
    QStringList asked;
    std::deque<std::shared_ptr<Wakeup>> waiting;

    QCoro::Task<bool> enabled() override {
        co_await answerFor("enabled");
        // Read once the answer is let through, not when the question is asked, so it shows what an
        // earlier removal did.
        co_return on;
    }
    QCoro::Task<bool> add() override {
        co_await answerFor("add");
        on = true;
        co_return true;
    }
    QCoro::Task<bool> remove() override {
        co_await answerFor("remove");
        on = false;
        co_return true;
    }
    // Answers what was asked, in order, until nothing more is.
    void answerAll() {
        // Each settle lets the woken coroutine run on to its next question, which joins the queue
        // before the loop checks whether it is empty.
        for (settle(); !waiting.empty(); settle()) {
            const auto next = waiting.front();
            waiting.pop_front();
            next->wake(true);
        }
    }

private:
    QCoro::Task<void> answerFor(QString question) {
        asked.append(question);
        const auto answer = std::make_shared<Wakeup>();
        waiting.push_back(answer);
        co_await answer->wait();
    }
};

TEST(LoginItemSync, ASignInRightAfterASignOutWaitsForItsRemoval) {
    const auto item = std::make_shared<SlowLoginItem>();
    QTemporaryDir folder;
    const auto defaults = std::make_shared<QSettings>(folder.filePath("Wickly.conf"), QSettings::IniFormat);
    defaults->setValue(LoginItemSync::addedKey, true);
    const auto sync = std::make_shared<LoginItemSync>(defaults, item);

    sync->apply(false);
    sync->apply(true);
    item->answerAll();
    // The sign-out finds the item on and removes it; only then does the sign-in ask, find it off
    // and add it. Had the two overlapped, the second "enabled" could come before "remove" and find
    // the item still on.
    EXPECT_EQ(item->asked, (QStringList{"enabled", "remove", "enabled", "add"}));
    EXPECT_TRUE(item->on);
    EXPECT_TRUE(defaults->value(LoginItemSync::addedKey).toBool());
}

}  // namespace
