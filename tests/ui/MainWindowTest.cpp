#include "AppFixture.h"
#include "Screenshot.h"
#include "app/LookStorage.h"
#include "ui/MainWindow.h"
#include "ui/QtDesktop.h"
#include "ui/QtWindowController.h"
#include "ui/SignInView.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

namespace {

class MainWindowTest : public AppStateTest {};

TEST_F(MainWindowTest, TheContentFollowsTheState) {
    using enum MainWindow::Content;
    make(std::nullopt);
    MainWindow window(*state);
    EXPECT_EQ(window.content(), signIn);
    EXPECT_TRUE(qobject_cast<SignInView*>(window.shown()));

    TearDown();
    make();
    MainWindow signedIn(*state);
    EXPECT_EQ(signedIn.content(), progress);
    EXPECT_TRUE(signedIn.findChild<QProgressBar*>("progress"));

    state->loadWindow(AppState::todayPage);  // no Agent: the window code cannot be had
    ASSERT_TRUE(runUntil([&] { return signedIn.content() == problem; }));
    EXPECT_EQ(signedIn.shown()->findChild<QLabel*>("problem")->text(), AppState::cantReach);

    state->signOut();
    EXPECT_EQ(signedIn.content(), signIn);
}

// Quillo could not be reached for the page: the window tries again on the button, and by itself
// once a check-in reaches Quillo again.
TEST_F(MainWindowTest, TheProblemPageTriesAgainOnTheButtonAndOnTheNextCheckIn) {
    // Check-ins that give no window code: the page cannot be had. A login item's launch opens no
    // window, and the Agent's first check-in is in before the window shows, so that each load
    // below is the only one under way.
    peer.answer(checkInPath, FakeQuilloPeer::data(plainCheckInAnswer()));
    make()->start(true);
    ASSERT_TRUE(runUntil([&] { return state->answer().has_value(); }));
    settle();
    {
        MainWindow window(*state);
        state->showWindow(AppState::todayPage);
        ASSERT_TRUE(runUntil([&] { return window.content() == MainWindow::Content::problem; }));
        auto* retry = window.shown()->findChild<QPushButton*>("retry");
        ASSERT_NE(retry, nullptr);
        EXPECT_EQ(retry->text(), "Try again");
        // The button's check-in is told apart by its answer, so that its load is seen to end.
        const QJsonObject afterTheButton =
            with(plainCheckInAnswer(),
                 {{"menu", with(plainCheckInAnswer()["menu"].toObject(), {{"today", "after the button"}})}});
        peer.answer(checkInPath, FakeQuilloPeer::data(afterTheButton));
        const std::size_t asked = windowCodeRequests();
        retry->click();
        ASSERT_TRUE(runUntil([&] { return state->answer()->menu.today == "after the button"; }));
        settle();
        EXPECT_EQ(windowCodeRequests(), asked + 1);
        EXPECT_EQ(window.content(), MainWindow::Content::problem);
    }
    // A minute on, Quillo answers again: the next check-in that reaches it brings the page
    // (here without a window, whose web view needs a display).
    clock->advance(seconds(60));
    peer.answer(checkInPath, FakeQuilloPeer::data(answerWithWindowCode("W-again")));
    const std::size_t asked = windowCodeRequests();
    state->handle(AgentEvent::answered(*CheckInAnswer::fromJson(plainCheckInAnswer())));
    EXPECT_TRUE(runUntil([&] { return state->windowLoad().has_value(); }));
    EXPECT_EQ(windowCodeRequests(), asked + 1);
}

TEST_F(MainWindowTest, TheWindowIsSizedTitledHiddenOnCloseAndKeepsItsFrame) {
    make(std::nullopt);
    {
        QtWindowController controller(defaults);
        EXPECT_FALSE(controller.hasWindow());
        EXPECT_FALSE(controller.isVisibleOrMiniaturised());
        controller.createWindow(*state);
        controller.bringForward();
        QWidget* window = controller.window();
        EXPECT_EQ(window->windowTitle(), "Wickly");
        EXPECT_EQ(window->size(), QSize(900, 720));
        EXPECT_EQ(window->minimumSize(), QSize(640, 560));
        EXPECT_TRUE(controller.isVisibleOrMiniaturised());

        window->setGeometry(QRect(40, 50, 700, 600));
        window->close();
        EXPECT_TRUE(controller.hasWindow());
        EXPECT_EQ(controller.window(), window);  // hidden, not destroyed
        EXPECT_FALSE(controller.isVisibleOrMiniaturised());
        EXPECT_TRUE(defaults->contains(QtWindowController::frameKey));
    }
    QtWindowController relaunched(defaults);
    relaunched.createWindow(*state);
    EXPECT_EQ(relaunched.window()->size(), QSize(700, 600));
}

// A window closed beside the tray gives its page back after a while; opened again before that, it
// keeps it; a page given back is followed by the next one the window is asked for.
TEST_F(MainWindowTest, AClosedWindowGivesItsPageBackAndShowsTheNextOne) {
    peer.answer(checkInPath, FakeQuilloPeer::data(answerWithWindowCode("W-page")));
    make()->start(true);
    ASSERT_TRUE(runUntil([&] { return state->answer().has_value(); }));
    settle();
    QtWindowController controller(defaults, QtWindowController::Road::besideTray,
                                  std::chrono::milliseconds{0});
    controller.createWindow(*state);
    controller.bringForward();
    MainWindow* window = controller.window();
    state->loadWindow(AppState::todayPage);
    ASSERT_TRUE(runUntil([&] { return window->content() == MainWindow::Content::page; }));
    QPointer<QWidget> page = window->shown();

    window->close();
    controller.bringForward();  // back before the page was given back
    settle();
    EXPECT_EQ(window->shown(), page);

    window->close();
    ASSERT_TRUE(runUntil([&] { return page.isNull(); }));
    EXPECT_EQ(window->content(), MainWindow::Content::progress);
    EXPECT_EQ(window->windowHandle(), nullptr);  // nothing of it is left with the window system

    controller.bringForward();
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(window->windowHandle(), nullptr);
    state->loadWindow(AppState::todayPage);
    ASSERT_TRUE(runUntil([&] { return window->content() == MainWindow::Content::page; }));
}

// The page that says Quillo can't be reached, with its button, in the application's palette as
// the look sets it.
TEST_F(MainWindowTest, ProblemPageScreenshots) {
    const auto automatic = qScopeGuard([] { QtDesktop().setAppearance(LookChoice::Mode::automatic); });
    for (const auto& [look, name] : screenshotLooks("window-problem")) {
        TearDown();
        saveLook(*defaults, look);
        QtDesktop().setAppearance(look.appearance);
        make();
        MainWindow window(*state);
        window.resize(QtWindowController::contentSize);
        window.show();
        state->loadWindow(AppState::todayPage);  // no Agent: the window code cannot be had
        ASSERT_TRUE(runUntil([&] { return window.content() == MainWindow::Content::problem; }));
        settle();  // the page put in is shown by a queued call
        saveScreenshot(window, name);
    }
}

}  // namespace
