// A desktop without a system tray: the main window is the way in, with the panel's actions in
// its menu bar and a notice said once; beside a tray nothing of this shows.
#include "AppFixture.h"
#include "Screenshot.h"
#include "app/LookStorage.h"
#include "app/MenuStatus.h"
#include "ui/DesktopShell.h"
#include "ui/MainWindow.h"
#include "ui/MenuBarView.h"
#include "ui/NoTrayNotice.h"
#include "ui/QtDesktop.h"
#include "ui/QtWindowController.h"
#include "ui/WindowMenu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

namespace {

const QStringList menuTitles{"Pause for an hour", "Pause until tomorrow morning",
                             "Open Quillo in your browser", "Settings…", "Quit Wickly"};

QStringList titles(const QMenu& menu) {
    QStringList titles;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator() && action->objectName() != "status") titles.append(action->text());
    }
    return titles;
}

class NoTrayTest : public AppStateTest {
protected:
    void SetUp() override {
        AppStateTest::SetUp();
        // Check-ins bring no window code: a signed-in window shows its problem page, never the
        // web view, which the offscreen platform cannot run.
        peer.answer(checkInPath, FakeQuilloPeer::data(plainCheckInAnswer()));
    }

    void TearDown() override {
        shell.reset();
        AppStateTest::TearDown();
    }

    // Launches as the application does on the road `trayAvailable` picks: the screens, the
    // state's start, then the window the road wants.
    void launch(bool trayAvailable, bool asLoginItem,
                std::optional<QString> token = QStringLiteral("device-token")) {
        shell = std::make_unique<DesktopShell>(defaults, trayAvailable);
        tokens->token = std::move(token);
        AppPlatform withWindow = platform();
        withWindow.window = shell->window();
        state = await(AppState::make(peer.base(), withWindow));
        shell->present(*state);
        state->start(asLoginItem);
        shell->started(*state);
    }
    MainWindow* window() const { return shell->windowController()->window(); }
    NoTrayNotice* notice() const { return window()->findChild<NoTrayNotice*>(); }

    std::unique_ptr<DesktopShell> shell;
};

TEST_F(NoTrayTest, WithoutATrayTheWindowOpensAtLaunchWithTheMenuAndSaysSoOnce) {
    // A login item's launch, which opens no window beside a tray.
    launch(false, true);
    EXPECT_FALSE(shell->hasTray());
    EXPECT_EQ(shell->label(), nullptr);
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    auto* menu = window()->findChild<WindowMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titles(*menu->menu()), menuTitles);
    ASSERT_NE(notice(), nullptr);
    EXPECT_TRUE(notice()->isVisible());
    EXPECT_EQ(notice()->label()->text(), NoTrayNotice::text);
    EXPECT_TRUE(NoTrayNotice::text.startsWith("The tray icon isn't available on this desktop"));
    // Above the page, which keeps the rest of the window.
    settle();
    EXPECT_LT(notice()->geometry().bottom(), window()->shown()->geometry().top());
    EXPECT_LT(notice()->height(), 100);

    QTest::mouseClick(notice()->dismiss(), Qt::LeftButton);
    EXPECT_FALSE(notice()->isVisible());
    EXPECT_TRUE(window()->isVisible());

    // The next launch finds no tray again: the window and its menu, but no notice.
    TearDown();
    launch(false, false);
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_NE(window()->findChild<WindowMenu*>(), nullptr);
    EXPECT_EQ(notice(), nullptr);
}

TEST_F(NoTrayTest, BesideATrayTheRoadIsUnchanged) {
    struct Case {
        const char* name;
        bool asLoginItem;
        bool windowShown;
    };
    for (const Case& c :
         {Case{"a login item's launch", true, false}, Case{"the user's launch", false, true}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        launch(true, c.asLoginItem);
        EXPECT_TRUE(shell->hasTray());
        EXPECT_NE(shell->label(), nullptr);
        EXPECT_EQ(shell->panel(), nullptr);  // until the icon is first clicked
        EXPECT_EQ(window() && window()->isVisible(), c.windowShown);
        if (window()) {
            EXPECT_EQ(window()->findChild<WindowMenu*>(), nullptr);
            EXPECT_EQ(notice(), nullptr);
        }
    }
    // Not said beside a tray, so a later launch without one still says it.
    EXPECT_TRUE(NoTrayNotice::due(*defaults));
}

// The user's close (the title bar's button, a spontaneous close event) hides the window beside a
// tray and minimises it without one; opening Wickly again brings it back either way.
TEST_F(NoTrayTest, TheUsersCloseMinimisesTheWindowOnlyWithoutATray) {
    for (const bool trayAvailable : {true, false}) {
        SCOPED_TRACE(trayAvailable ? "beside a tray" : "without a tray");
        TearDown();
        launch(trayAvailable, false, std::nullopt);
        ASSERT_TRUE(window()->isVisible());
        QCloseEvent close;
        QCoreApplication::sendEvent(window()->windowHandle(), &close);
        EXPECT_EQ(window()->isVisible(), !trayAvailable);
        EXPECT_EQ(window()->isMinimized(), !trayAvailable);
        EXPECT_EQ(shell->window()->isVisibleOrMiniaturised(), !trayAvailable);
        EXPECT_TRUE(defaults->contains(QtWindowController::frameKey));

        state->showOrFocusWindow();  // a second wickly started, or the Dock's reopen
        EXPECT_TRUE(window()->isVisible());
        EXPECT_FALSE(window()->isMinimized());
    }
}

// Quitting closes every window first, and may not be refused: Quit Wickly ends Wickly also
// while the window stands in for the tray.
TEST_F(NoTrayTest, QuittingClosesTheWindowWithoutATray) {
    launch(false, false, std::nullopt);
    ASSERT_TRUE(window()->isVisible());
    QTimer::singleShot(0, [] { QApplication::quit(); });
    // Should the quit be refused, the safety net ends the loop with another status.
    QTimer::singleShot(std::chrono::seconds(10), [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(NoTrayTest, TheMenusActionsActOnTheState) {
    make()->start(true);
    ASSERT_TRUE(runUntil([&] { return state->answer().has_value(); }));
    peer.answer(checkInPath, FakeQuilloPeer::data(answerWithWindowCode("W2")));
    WindowMenu menu(*state);

    menu.action("Pause for an hour")->trigger();
    ASSERT_TRUE(runUntil([&] { return peer.requestsTo(pausePath).size() == 1; }));
    EXPECT_TRUE(QString::fromStdString(peer.requestsTo(pausePath)[0].body).contains("\"hour\""));
    menu.action("Pause until tomorrow morning")->trigger();
    ASSERT_TRUE(runUntil([&] { return peer.requestsTo(pausePath).size() == 2; }));
    EXPECT_TRUE(QString::fromStdString(peer.requestsTo(pausePath)[1].body).contains("\"morning\""));

    menu.action("Settings…")->trigger();
    EXPECT_EQ(desktop->broughtForward, 1);
    EXPECT_EQ(loadedPage(), "/mac/settings");

    menu.action("Open Quillo in your browser")->trigger();
    EXPECT_EQ(desktop->opened, std::vector{peer.base()});

    EXPECT_EQ(menu.action("Settings…")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(menu.action("Quit Wickly")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    menu.action("Quit Wickly")->trigger();
    EXPECT_TRUE(runUntil([&] { return desktop->quits == 1; }));
}

// In the window without a tray, Control-Q quits through the state, as the menu's row does.
TEST_F(NoTrayTest, TheWindowsShortcutQuits) {
    launch(false, false, std::nullopt);
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return desktop->quits == 1; }));
}

// The menu shows what the panel shows, as the state changes: the panel's status line, and the
// pauses only while the panel has them.
TEST_F(NoTrayTest, TheMenuFollowsTheStateAsThePanelDoes) {
    const QJsonObject limits{{"limits", QJsonObject{{"dailyLimit", 100}, {"paceSeconds", 30}}}};
    QJsonObject ampersand = plainCheckInAnswer()["menu"].toObject();
    ampersand["headline"] = "Rates & fees updated";
    struct Case {
        const char* name;
        bool signedIn;
        std::optional<CheckInAnswer> answer;
        bool unreachable;
        std::optional<QString> status;
        bool pauses;
    };
    const Case cases[] = {
        {"signed out", false, std::nullopt, false, MenuStatus::notConnected, false},
        {"signed in, no answer yet", true, std::nullopt, false, std::nullopt, false},
        {"all well", true, checkInAnswerWith(limits), false, "Ready to send", true},
        {"unreachable with an old answer", true, checkInAnswerWith(limits), true, MenuStatus::cantReach,
         true},
        {"the server's own ampersand", true, checkInAnswerWith({{"menu", ampersand}}), false,
         "Rates & fees updated", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        make(c.signedIn ? std::optional<QString>("device-token") : std::nullopt);
        WindowMenu menu(*state);
        MenuBarView panel(*state);
        if (c.answer) state->handle(AgentEvent::answered(*c.answer));
        if (c.unreachable) state->handle(AgentEvent::unreachable());

        auto* status = menu.findChild<QAction*>("status");
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->isVisible(), c.status.has_value());
        // An ampersand of the server's is shown, not taken for a keyboard mnemonic.
        if (c.status) {
            EXPECT_EQ(status->text(), QString(*c.status).replace("&", "&&"));
        }
        EXPECT_FALSE(status->isEnabled());
        for (const QString& pause : {QString("Pause for an hour"), QString("Pause until tomorrow morning")}) {
            EXPECT_EQ(menu.action(pause)->isEnabled(), c.pauses) << pause.toStdString();
            // The panel offers the same row exactly then.
            bool inPanel = false;
            for (const auto* row : panel.findChildren<QWidget*>())
                inPanel = inPanel || row->accessibleName() == pause;
            EXPECT_EQ(inPanel, c.pauses);
        }
        for (const QString& always :
             {QString("Open Quillo in your browser"), QString("Settings…"), QString("Quit Wickly")})
            EXPECT_TRUE(menu.action(always)->isEnabled()) << always.toStdString();
    }

    // Signing out takes the pauses away from the same menu.
    TearDown();
    make();
    WindowMenu menu(*state);
    state->handle(AgentEvent::answered(checkInAnswerWith(limits)));
    ASSERT_TRUE(menu.action("Pause for an hour")->isEnabled());
    state->signOut();
    EXPECT_FALSE(menu.action("Pause for an hour")->isEnabled());
    EXPECT_EQ(menu.findChild<QAction*>("status")->text(), MenuStatus::notConnected);
}

TEST_F(NoTrayTest, Screenshots) {
    const auto automatic = qScopeGuard([] { QtDesktop().setAppearance(LookChoice::Mode::automatic); });
    for (const auto& [look, name] : screenshotLooks("window-no-tray")) {
        TearDown();
        defaults->clear();
        saveLook(*defaults, look);
        // The application's palette, as the look sets it, for the menu bar and the buttons.
        QtDesktop().setAppearance(look.appearance);
        launch(false, false, std::nullopt);
        ASSERT_TRUE(notice()->isVisible());
        saveScreenshot(*window(), name);
    }
}

}  // namespace
