#include "AppFixture.h"
#include "ClosedLoopbackPort.h"
#include "app/LookStorage.h"
#include "app/MenuStatus.h"
#include "app/window/ResumePage.h"
#include "app/window/StatePageSource.h"

#include <QJsonArray>

namespace {

// The resume page counts only for ages from 0 to 899 seconds: 899 still opens it, while 900 and -1
// (saved in the future) are turned down. Without a usable page, a login launch stays windowless
// and a launch by the user falls back to today's page.
TEST_F(AppStateTest, LaunchOpensTheRightPageOrNothing) {
    struct Case {
        const char* name;
        bool signedIn;
        bool loginItem;
        std::optional<seconds> resumeAge;
        std::optional<QString> page;  // none: no window at all
    };
    const Case cases[] = {
        {"signed out at login", false, true, std::nullopt, QString()},
        {"login item, fresh resume page", true, true, seconds(899), "/mac/setup?step=fda"},
        {"login item, stale resume page", true, true, seconds(900), std::nullopt},
        {"login item, resume page from the future", true, true, seconds(-1), std::nullopt},
        {"login item, no resume page", true, true, std::nullopt, std::nullopt},
        {"user, stale resume page", true, false, seconds(900), "/mac/today"},
        {"user, no resume page", true, false, std::nullopt, "/mac/today"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture, so the previous state is torn down and the window count and
        // saved page are cleared by hand. Otherwise a row could pass on what the row before it
        // left behind.
        TearDown();
        desktop->windowsMade = 0;
        defaults->remove(ResumePage::key);
        // The age is subtracted from the present, so 899 gives a page saved 899 seconds ago and -1
        // gives one saved a second from now.
        if (c.resumeAge) ResumePage{"/mac/setup?step=fda", clock->now() - *c.resumeAge}.save(*defaults);
        // The check below is on the difference, because requests made for earlier rows may still
        // be in the peer's count.
        const std::size_t codesBefore = windowCodeRequests();

        make(c.signedIn ? std::optional<QString>("device-token") : std::nullopt)->start(c.loginItem);

        EXPECT_FALSE(defaults->contains(ResumePage::key));  // used at most once
        EXPECT_EQ(desktop->hasWindow(), c.page.has_value());
        // A page that is present but empty stands for a window that opens with nothing loaded in
        // it, as when signed out; it takes the other branch together with the rows that expect no
        // window.
        if (c.page && !c.page->isEmpty()) {
            EXPECT_EQ(loadedPage(), *c.page);
            EXPECT_EQ(QUrlQuery(state->windowLoad()->url).queryItemValue("code"), "W1");
        } else {
            // Gives an unwanted load or code request time to show up before its absence is
            // checked.
            settle();
            EXPECT_FALSE(state->windowLoad());
            EXPECT_EQ(windowCodeRequests(), codesBefore);
        }
        // The Agent depends on being signed in alone: a login launch without any window still has
        // one.
        EXPECT_EQ(state->agent() != nullptr, c.signedIn);
    }
}

// Follows one pairing through each way a callback can fail. The count of times the app was brought
// forward runs through the whole test: 1 after the start, 2 after the callback without a pairing,
// still 2 after the foreign URL, 3 after the server's refusal.
TEST_F(AppStateTest, CallbacksThatDoNotSignIn) {
    make(std::nullopt)->start(false);
    // The first bring-forward has to be over before the callback, or the later counts would be off
    // by one.
    ASSERT_TRUE(runUntil([&] { return desktop->broughtForward == 1; }));

    // No pairing under way.
    await(state->handleCallback(QUrl("quillomac://connected?code=ONE")));
    EXPECT_EQ(state->signInProblem(), AppState::codeExpired);
    EXPECT_EQ(desktop->broughtForward, 2);

    // The button clears the problem and sends the browser to the connect page.
    state->signIn();
    EXPECT_FALSE(state->signInProblem());
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(desktop->opened[0].path(), "/settings/integrations/mac/connect");
    EXPECT_EQ(QUrlQuery(desktop->opened[0]).queryItemValue("name", QUrl::FullyDecoded), "Front desk");

    // Not a callback: nothing at all changes.
    await(state->handleCallback(QUrl("quillomac://elsewhere?code=ONE")));
    EXPECT_FALSE(state->signInProblem());
    EXPECT_TRUE(state->pairing());
    EXPECT_EQ(desktop->broughtForward, 2);

    // The server refuses the codes: its message is shown.
    peer.answerOnce(connectPath,
                    FakeQuilloPeer::json(422, R"({"error":"That link expired.","code":"EXPIRED"})"));
    // The body's "error" text is shown to the user word for word, in place of one of the app's own
    // messages.
    await(state->handleCallback(QUrl("quillomac://connected?code=ONE")));
    EXPECT_EQ(state->signInProblem(), "That link expired.");
    EXPECT_EQ(desktop->broughtForward, 3);
    EXPECT_TRUE(state->pairing());  // kept, but its code is used up

    // The pairing is still there but its code went out with the first attempt, so this callback
    // fails locally. The request count of 1 at the end proves that the server was not asked again.
    await(state->handleCallback(QUrl("quillomac://connected?code=TWO")));
    EXPECT_EQ(state->signInProblem(), AppState::codeExpired);
    EXPECT_FALSE(state->signedIn());
    EXPECT_EQ(peer.requestsTo(connectPath).size(), 1u);
}

TEST_F(AppStateTest, AServerThatCannotBeReachedDuringPairing) {
    tokens->token.reset();
    const ClosedLoopbackPort nobody;
    // Built without make(), because the base URL has to be one where nothing answers instead of
    // the fake peer's.
    state = await(AppState::make(nobody.url(), platform()));
    state->signIn();
    await(state->handleCallback(QUrl("quillomac://connected?code=ONE")));
    EXPECT_EQ(state->signInProblem(), AppState::cantReach);
}

// Quillo was reached and gave a token; only the keychain stands in the way.
TEST_F(AppStateTest, AKeychainThatRefusesTheTokenIsSaidAsSuch) {
    // The keychain can fail in two places: the save returns an error, or the save goes through and
    // reading the token back gives nothing. Both must end signed out with the same message.
    for (const bool refusesTheSave : {true, false}) {
        SCOPED_TRACE(refusesTheSave ? "the save is refused" : "the token cannot be read back");
        TearDown();
        make(std::nullopt);
        // Set on both passes, so that in the second one the save succeeds and only the reading
        // back can fail.
        tokens->saveRefused = refusesTheSave ? std::optional(KeychainError{-25308}) : std::nullopt;
        tokens->readsNothing = !refusesTheSave;
        state->signIn();
        peer.answerOnce(connectPath, FakeQuilloPeer::data({{"token", "new-token"}, {"deviceId", "D1"}}));
        await(state->handleCallback(QUrl("quillomac://connected?code=ONE")));
        EXPECT_EQ(state->signInProblem(), AppState::keychainRefused);
        EXPECT_FALSE(state->signedIn());
    }
}

// While the browser is out, the page can be opened again with the same code; a browser that
// does not open is said.
TEST_F(AppStateTest, SigningInWaitsForTheBrowserAndCanOpenItsPageAgain) {
    make(std::nullopt);
    EXPECT_FALSE(state->waitingForBrowser());
    // A browser that does not open leaves the pairing under way: the state still waits for the
    // browser while it shows the problem.
    desktop->browserOpens = false;
    state->signIn();
    EXPECT_TRUE(state->waitingForBrowser());
    EXPECT_EQ(state->signInProblem(), AppState::browserDidNotOpen);
    desktop->browserOpens = true;
    state->openSignInPageAgain();
    EXPECT_FALSE(state->signInProblem());
    // The failed attempt was recorded too, hence two. Equal URLs show that the second opening
    // reuses the pairing's code; a fresh code would make the first page useless if it did appear
    // after all.
    ASSERT_EQ(desktop->opened.size(), 2u);
    EXPECT_EQ(desktop->opened[1], desktop->opened[0]);
    peer.answerOnce(connectPath, FakeQuilloPeer::data({{"token", "new-token"}, {"deviceId", "D1"}}));
    await(state->handleCallback(QUrl("quillomac://connected?code=ONE")));
    EXPECT_FALSE(state->waitingForBrowser());
}

TEST_F(AppStateTest, ASuccessfulCallbackSignsInAndOpensSetup) {
    make(std::nullopt)->start(false);
    state->signIn();
    // Two codes are in play. This one is made by the app and put into the connect page's URL; ONE
    // comes back with the callback. The request must carry the app's own code under "code", which
    // is compared below.
    const QString connectCode = QUrlQuery(desktop->opened.at(0)).queryItemValue("code");
    peer.answer(connectPath, FakeQuilloPeer::data({{"token", "new-token"}, {"deviceId", "D1"}}));

    await(state->handleCallback(QUrl("quillomac://connected?code=ONE")));

    EXPECT_FALSE(state->signInProblem()) << state->signInProblem().value_or("").toStdString();
    EXPECT_EQ(peer.requestsTo(connectPath).size(), 1u);
    const QJsonObject connect = peer.requestsTo(connectPath).at(0).json();
    EXPECT_EQ(connect.value("code").toString(), connectCode);
    EXPECT_EQ(tokens->token, "new-token");
    EXPECT_TRUE(state->signedIn());
    EXPECT_FALSE(state->pairing());
    EXPECT_TRUE(state->agent());
    EXPECT_EQ(loginItem->adds, 1);
    // Waiting for the loaded page also lets the new Agent's requests reach the peer before the
    // last check-in's header is read.
    EXPECT_EQ(loadedPage(), AppState::setupPage);
    EXPECT_EQ(peer.requestsTo(checkInPath).back().header("Authorization"), "Bearer new-token");
}

// A look is applied and saved only when it changes something, so an answer that repeats the
// current look touches neither the desktop nor the settings.
TEST_F(AppStateTest, TheServersLookReplacesTheLocalOneOnlyWhenItDiffers) {
    make()->start(true);
    ASSERT_EQ(desktop->appearances, std::vector{LookChoice::Mode::light});
    auto answer = [](std::optional<LookChoice> look) {
        // Starts from a complete, valid answer and replaces just the appearance, so nothing else
        // in the events can cause a difference.
        auto decoded = *CheckInAnswer::fromJson(plainCheckInAnswer());
        decoded.appearance = look;
        return AgentEvent::answered(decoded);
    };
    const LookChoice dusk{LookChoice::Mode::dark, LookChoice::DarkLook::dusk};

    // Neither an answer without a look nor one equal to the default already in use counts as a
    // change: the desktop keeps its single call from the start, and nothing is stored.
    state->handle(answer(std::nullopt));
    state->handle(answer(LookChoice{}));
    EXPECT_EQ(desktop->appearances.size(), 1u);
    EXPECT_FALSE(defaults->contains("QuilloForMacLook"));

    // Sent twice on purpose: the first changes light to dark, the second finds dusk in place and
    // must not add a third appearance.
    state->handle(answer(dusk));
    state->handle(answer(dusk));
    EXPECT_EQ(state->look(), dusk);
    EXPECT_EQ(desktop->appearances, (std::vector{LookChoice::Mode::light, LookChoice::Mode::dark}));
    EXPECT_EQ(loadLook(*defaults), dusk);
}

TEST_F(AppStateTest, AutomaticWindowRetriesAreThrottledToOneAMinuteButTheUsersAreNot) {
    make()->start(true);
    settle();
    const std::size_t before = windowCodeRequests();
    state->retryWindow();
    clock->advance(seconds(59));
    state->retryWindow();
    EXPECT_TRUE(runUntil([&] { return state->windowLoad().has_value(); }));
    EXPECT_EQ(windowCodeRequests(), before + 1);

    clock->advance(seconds(1));
    state->retryWindow();
    EXPECT_TRUE(runUntil([&] { return windowCodeRequests() == before + 2; }));

    // The user's "Try again" is never held back, and holds the next automatic retry back.
    clock->advance(seconds(1));
    state->tryWindowAgain();
    EXPECT_TRUE(runUntil([&] { return windowCodeRequests() == before + 3; }));
    clock->advance(seconds(59));
    state->retryWindow();
    settle();
    EXPECT_EQ(windowCodeRequests(), before + 3);

    state->handle(AgentEvent::signedOut());
    clock->advance(seconds(600));
    state->retryWindow();
    state->tryWindowAgain();
    settle();
    EXPECT_EQ(windowCodeRequests(), before + 3);
}

TEST_F(AppStateTest, AWindowWithoutCodeShowsTheProblemAndKeepsTheLastPage) {
    make()->start(false);
    const QString firstPage = loadedPage();
    // Kept to compare the whole load later, not just its page: a failed attempt must leave the
    // very same load in place.
    const auto first = state->windowLoad();
    // From here on the check-in succeeds but brings no window code, so the failure comes from an
    // answer and not from the connection.
    peer.answer(checkInPath, FakeQuilloPeer::data(plainCheckInAnswer()));

    state->showWindow("/mac/settings");
    EXPECT_TRUE(runUntil([&] { return state->windowProblem().has_value(); }));
    EXPECT_EQ(state->windowProblem(), AppState::cantReach);
    EXPECT_EQ(state->windowLoad(), first);
    EXPECT_EQ(firstPage, AppState::todayPage);
}

// Fills the state with a window load, an answer, an unreachable mark and a sign-in problem before
// signing out, so that each check afterwards shows something dropped or kept and not something
// that was empty all along.
TEST_F(AppStateTest, SignOutForgetsTheSessionButKeepsWhatTheUserIsTold) {
    make()->start(false);
    // Called only to have a window load in place that signing out can forget.
    loadedPage();
    state->handle(AgentEvent::answered(*CheckInAnswer::fromJson(plainCheckInAnswer())));
    state->handle(AgentEvent::unreachable());
    await(state->handleCallback(QUrl("quillomac://connected?code=ONE")));  // no pairing: a problem
    ASSERT_TRUE(state->signInProblem());
    // Keeps the Agent alive past the sign-out so that its owners can be counted; this copy is
    // itself one of the two expected at the end.
    const auto agent = state->agent();

    state->handle(AgentEvent::signedOut());

    EXPECT_FALSE(state->signedIn());
    EXPECT_FALSE(state->client());
    EXPECT_FALSE(state->agent());
    EXPECT_FALSE(state->answer());
    EXPECT_FALSE(state->windowLoad());
    EXPECT_FALSE(state->windowProblem());
    EXPECT_EQ(state->signInProblem(), AppState::codeExpired);
    EXPECT_TRUE(state->unreachable());
    // The token is removed from the store some time after the event is handled, so this is waited
    // for, unlike the getters above.
    EXPECT_TRUE(runUntil([&] { return !tokens->token; }));
    EXPECT_EQ(loginItem->removes, 1);
    EXPECT_TRUE(runUntil([&] { return agent.use_count() == 2; }));  // its loop has ended
}

TEST_F(AppStateTest, PauseRefusals) {
    make()->start(true);
    // One check-in done and one sleep pending means that the Agent is idle between ticks. The
    // extra check-in counted below can then only come from the pause.
    ASSERT_TRUE(runUntil([&] { return checkIns() == 1 && clock->pendingSleeps() == 1; }));
    const std::size_t before = checkIns();
    await(state->pause(state->client(), PauseFor::hour));
    EXPECT_EQ(peer.requestsTo(pausePath).back().json(), (QJsonObject{{"until", "hour"}}));
    EXPECT_EQ(checkIns(), before + 1);  // checked at once, so that the menu shows the pause

    // A 500 marks the server as unreachable but keeps the session; only the 401 further down ends
    // it.
    peer.answer(pausePath, FakeQuilloPeer::json(500, R"({"error":"Oops.","code":"OOPS"})"));
    await(state->pause(state->client(), PauseFor::morning));
    EXPECT_TRUE(state->unreachable());
    EXPECT_TRUE(state->signedIn());

    peer.answer(pausePath, FakeQuilloPeer::json(401, R"({"error":"Signed out.","code":"SIGNED_OUT"})"));
    await(state->pause(state->client(), PauseFor::hour));
    EXPECT_FALSE(state->signedIn());
}

TEST_F(AppStateTest, TheBridgeActions) {
    make()->start(true);
    ASSERT_TRUE(runUntil([&] { return checkIns() == 1 && clock->pendingSleeps() == 1; }));
    const WindowBridge::Actions actions = state->makeBridge();

    // Only the path and query are stored, without the server's base, and the %20 must survive as
    // written. The save time is the clock's present, from which the page's age is reckoned at the
    // next launch.
    actions.leavingFor(QUrl(peer.base().toString() + "/mac/setup?step=2&x=a%20b"));
    EXPECT_EQ(ResumePage::load(*defaults), (ResumePage{"/mac/setup?step=2&x=a%20b", clock->now()}));
    // An address that carries a window code is not kept as a resume page, and it also clears the
    // one saved just before.
    actions.leavingFor(QUrl(peer.base().toString() + "/mac/open?code=W1&next=/mac/today"));
    EXPECT_FALSE(defaults->contains(ResumePage::key));

    actions.openBrowser();
    actions.openURL(QUrl("mailto:help@quillo.com"));
    EXPECT_EQ(desktop->opened, (std::vector<QUrl>{peer.base(), QUrl("mailto:help@quillo.com")}));

    actions.openMessages();
    EXPECT_EQ(messagesOpener->opens, 1);

    const std::size_t before = checkIns();
    actions.checkAgain();
    EXPECT_TRUE(runUntil([&] { return checkIns() == before + 1; }));
}

// Whatever a page's view hands over, the opener gets web addresses only.
TEST_F(AppStateTest, ThePagesOpenerTakesOnlyWebAddresses) {
    make()->start(true);
    StatePageSource source(*state);
    for (const char* url :
         {"smb://attacker/share", "vnc://attacker", "file:///Applications/Calculator.app",
          "mailto:ana@example.com", "data:text/html,hi", "x-apple.systempreferences:a", "https:no-host", ""})
        source.openInBrowser(QUrl(url));
    EXPECT_TRUE(desktop->opened.empty());
    source.openInBrowser(QUrl("https://help.quillo.com/wickly"));
    source.openInBrowser(QUrl("http://example.com/a"));
    EXPECT_EQ(desktop->opened,
              (std::vector<QUrl>{QUrl("https://help.quillo.com/wickly"), QUrl("http://example.com/a")}));
}

// A ledger that cannot be written: nothing is sent, what was claimed goes back as returned, the
// panel says so and why, and the line clears by itself once the ledger can be written again.
// Its folder is blocked by a file, which stops the superuser too, unlike a read-only folder.
TEST_F(AppStateTest, ALedgerThatCannotBeWrittenStopsSendingAndSaysSo) {
    QFile blocker(folder.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ledger = SqliteSendLedger::at(folder.filePath("blocked/send-ledger.sqlite"));
    handOutOneText();
    const std::string reportPath = "/api/mac/texts/t1/report";
    peer.answer(reportPath, FakeQuilloPeer::data({{"state", "ok"}}));
    make()->start(true);
    ASSERT_TRUE(
        runUntil([&] { return !peer.requestsTo(reportPath).empty() && clock->pendingSleeps() == 1; }));
    EXPECT_EQ(peer.requestsTo(reportPath)[0].json()["outcome"].toString(), "returned");
    EXPECT_TRUE(sender->sends.empty());
    const auto line = [&] { return state->menuStatus(); };
    EXPECT_EQ(line(), (MenuStatus{"Wickly can't keep its records on this Mac, so it isn't sending: unable to "
                                  "open database file.",
                                  MenuStatus::Dot::amber}));

    ASSERT_TRUE(blocker.remove());
    clock->advance(seconds(30));
    EXPECT_TRUE(runUntil([&] { return !state->recordsProblem(); }));
    EXPECT_EQ(line().line, "Ready to send");
}

// While claims wait for a Messages that isn't answering, the panel says until when; the wait's
// end, and a new sign-in's Agent, take the line away.
TEST_F(AppStateTest, APanelLineSaysWhenAStuckMessagesIsTriedAgain) {
    make()->start(true);
    settle();
    const auto line = [&] { return state->menuStatus().line.value_or(QString()); };
    const QString headline = line();
    state->handle(AgentEvent::messagesWaiting(clock->now() + std::chrono::minutes(4)));
    EXPECT_TRUE(line().startsWith("Messages isn't answering. Wickly will try again at "))
        << line().toStdString();
    state->handle(AgentEvent::messagesWaiting(std::nullopt));
    EXPECT_EQ(line(), headline);

    AgentEvent fromTheOldAgent = AgentEvent::messagesWaiting(clock->now() + std::chrono::minutes(4));
    fromTheOldAgent.source = state->agent().get();
    state->handle(fromTheOldAgent);
    ASSERT_TRUE(state->messagesRetryAt());
    state->signOut();
    EXPECT_FALSE(state->messagesRetryAt());
    state->handle(fromTheOldAgent);  // still finishing the text in hand
    EXPECT_FALSE(state->messagesRetryAt());
}

TEST_F(AppStateTest, AnUpdateWaitsForTheTickInProgress) {
    // Has to be filled before make(), which sets up the updates from these two entries.
    information = {{Updates::feedKey, "https://updates.quillo.com/wickly.json"},
                   {Updates::publicKeyKey, QString::fromLatin1(QByteArray(32, 'k').toBase64())}};
    // The peer holds the first tick's check-in until the test releases it (or shuts down).
    peer.answer(checkInPath, FakeQuilloPeer::data(plainCheckInAnswer()));
    // Held before the start, or the first check-in could be answered before the update is offered.
    peer.hold(checkInPath);
    make()->start(true);
    ASSERT_TRUE(updateSettings);
    EXPECT_EQ(updateSettings->checkInterval, seconds(21'600));
    ASSERT_TRUE(runUntil([&] { return checkIns() == 1; }));  // the first tick is under way

    int installs = 0;
    EXPECT_TRUE(offerUpdate([&] { ++installs; }));
    // The offer was taken, yet the install must not have run, since the held check-in keeps the
    // tick open.
    settle();
    EXPECT_EQ(installs, 0);

    peer.release(checkInPath);
    EXPECT_TRUE(runUntil([&] { return installs == 1; }));
    clock->advance(Installer::releaseWait);
    EXPECT_TRUE(runUntil([&] { return !state->updates()->installer().waiting(); }));
}

// What is owed is tried once more before an update, and never holds it back: a report the
// server will not take would otherwise stop every update.
TEST_F(AppStateTest, AnUpdateTriesWhatIsOwedOnceAndGoesOn) {
    information = {{Updates::feedKey, "https://updates.quillo.com/wickly.json"},
                   {Updates::publicKeyKey, QString::fromLatin1(QByteArray(32, 'k').toBase64())}};
    databaseOpens = false;  // every text is reported at once, unconfirmed
    handOutOneText();
    peer.answer("/api/mac/texts/t1/report", {503, "", "text/plain"});
    make()->start(true);
    ASSERT_TRUE(runUntil([&] {
        return peer.requestsTo("/api/mac/texts/t1/report").size() == 1 && clock->pendingSleeps() == 1;
    }));

    int installs = 0;
    offerUpdate([&] { ++installs; });
    EXPECT_TRUE(runUntil([&] { return installs == 1; }));
    EXPECT_EQ(peer.requestsTo("/api/mac/texts/t1/report").size(), 2u);
    EXPECT_EQ(ledger->owedReports().value().size(), 1u);  // still owed, for after the update
}

// A Wickly whose window stayed closed relaunches through the update gate: never in the middle of
// a tick, never when the window is back by then, and never signed out (it would open its window).
TEST_F(AppStateTest, AQuietRelaunchWaitsForTheTickInProgress) {
    peer.answer(checkInPath, FakeQuilloPeer::data(plainCheckInAnswer()));
    peer.hold(checkInPath);
    make()->start(true);
    ASSERT_TRUE(runUntil([&] { return checkIns() == 1; }));  // the first tick is under way

    bool windowStillClosed = true;
    state->relaunchQuietly([&] { return windowStillClosed; });
    settle();
    EXPECT_EQ(quietRelaunches, 0);
    peer.release(checkInPath);
    EXPECT_TRUE(runUntil([&] { return quietRelaunches == 1; }));
}

TEST_F(AppStateTest, NoQuietRelaunchWhenTheWindowIsBackOrSignedOut) {
    make()->start(true);
    state->relaunchQuietly([] { return false; });
    ASSERT_TRUE(runUntil([&] { return !state->updates()->installer().waiting(); }));  // let go at once
    EXPECT_EQ(quietRelaunches, 0);

    state->signOut();
    state->relaunchQuietly([] { return true; });
    settle();
    EXPECT_FALSE(state->updates()->installer().waiting());
    EXPECT_EQ(quietRelaunches, 0);
}

// A check-in that hands out one text, and the text the claim then gives.
class FinishingTest : public AppStateTest {
protected:
    // The base set-up runs first, because the lines after it change the fakes it provides.
    void SetUp() override {
        AppStateTest::SetUp();
        handOutOneText();
        peer.answer(reportPath, FakeQuilloPeer::data({{"state", "ok"}}));
        // Whatever is asked for, the database finds a sent row with the guid G1, so the text
        // counts as sent and the report can carry that guid.
        database->sentText = [](const QString&, const QString&) {
            ChatMessage row;
            row.rowId = 100;
            row.guid = "G1";
            row.sent = true;
            row.date = ManualClock::startOfTests();  // the text is handed over before the clock moves
            return std::optional(row);
        };
        // The send does not finish until a test wakes inHand, which is how Messages is kept busy
        // for as long as a test needs.
        sender->hold = inHand;
    }

    // Signed in, with the text handed to Messages and Messages not done with it.
    void startWithATextInHand() {
        // A failed ASSERT in here ends only this helper, and the calling test would go on.
        make()->start(true);
        ASSERT_TRUE(runUntil([&] { return sender->sends.size() == 1; }));
    }

    const std::string reportPath = "/api/mac/texts/t1/report";
    std::shared_ptr<Wakeup> inHand = std::make_shared<Wakeup>();
};

TEST_F(FinishingTest, QuitWaitsForTheTextInHand) {
    startWithATextInHand();
    // Collects the menu's line at every change signal. The comparison below is with the whole
    // list, so quitting must signal exactly once while it waits, and with the finishing line.
    std::vector<std::optional<QString>> lines;
    QObject::connect(state.get(), &AppState::changed, [&] {
        lines.push_back(
            MenuStatus::of(state->signedIn(), state->unreachable(), state->answer(), state->finishingSend())
                .line);
    });
    state->quit();
    // Stops one second short of the limit, so that the quit that follows is due to the finished
    // text and not to the time running out.
    clock->advance(FinishingAgents::longestWait - seconds(1));
    settle();
    EXPECT_EQ(desktop->quits, 0);
    EXPECT_EQ(lines, std::vector<std::optional<QString>>{MenuStatus::finishing});

    inHand->wake(true);
    EXPECT_TRUE(runUntil([&] { return desktop->quits == 1; }));
    ASSERT_EQ(peer.requestsTo(reportPath).size(), 1u);  // reported before Wickly closed
    EXPECT_EQ(peer.requestsTo(reportPath)[0].json()["guid"].toString(), "G1");
}

// The boundary from both sides: no quit one second before longestWait, and a quit at that second
// although the text is still in hand.
TEST_F(FinishingTest, QuitWaitsAtMost45SecondsForMessages) {
    startWithATextInHand();
    state->quit();
    clock->advance(FinishingAgents::longestWait - seconds(1));
    settle();
    EXPECT_EQ(desktop->quits, 0);
    clock->advance(seconds(1));
    EXPECT_TRUE(runUntil([&] { return desktop->quits == 1; }));
    inHand->wake(true);  // lets the test end
}

// The sign-out comes from a refused pause while a text is in hand. The stopped Agent then lives on
// next to a new session, and must neither end that session nor send the old token again.
TEST_F(FinishingTest, AnAgentStoppedBySignOutFinishesUnheardWithoutTheOldToken) {
    startWithATextInHand();
    // The server says the token is gone while Messages still has the text.
    peer.answer(pausePath, FakeQuilloPeer::json(401, R"({"error":"Signed out.","code":"SIGNED_OUT"})"));
    peer.answer(reportPath, FakeQuilloPeer::json(401, R"({"error":"Signed out.","code":"SIGNED_OUT"})"));
    await(state->pause(state->client(), PauseFor::hour));
    ASSERT_FALSE(state->signedIn());
    // Doubles as the index of the first request after the sign-out. The refused pause, which
    // rightly carried the old token, lies before it and is left out of the check at the end.
    const std::size_t requestsAtSignOut = peer.requests().size();

    // An update may not relaunch while the stopped Agent still finishes its text.
    std::optional<bool> ready;
    // Not awaited, because the answer only comes once the clock has moved, which this same test
    // has to do next.
    QCoro::connect(state->readyToRelaunch(), state.get(), [&](bool answer) { ready = answer; });
    clock->advance(FinishingAgents::longestWait);
    ASSERT_TRUE(runUntil([&] { return ready.has_value(); }));
    EXPECT_EQ(ready, false);

    // Signed in anew before the old Agent is done.
    state->signIn();
    peer.answer(connectPath, FakeQuilloPeer::data({{"token", "new-token"}, {"deviceId", "D2"}}));
    await(state->handleCallback(QUrl("quillomac://connected?code=ONE")));
    ASSERT_TRUE(state->signedIn());

    ready.reset();
    // Asked while the old Agent is still busy, then answered with true because its text finishes
    // within the wait; the first time the wait ran out and the answer was false.
    QCoro::connect(state->readyToRelaunch(), state.get(), [&](bool answer) { ready = answer; });
    inHand->wake(true);
    ASSERT_TRUE(runUntil([&] { return ready.has_value(); }));
    EXPECT_EQ(ready, true);
    EXPECT_TRUE(state->signedIn());  // the old Agent's late words do not sign the new session out
    EXPECT_EQ(tokens->token, "new-token");
    const auto requests = peer.requests();
    for (std::size_t i = requestsAtSignOut; i < requests.size(); ++i)
        EXPECT_NE(requests[i].header("Authorization"), "Bearer device-token") << requests[i].path;
}

}  // namespace
