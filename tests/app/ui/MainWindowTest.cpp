/*
 * Checks that the main window shows the view that fits the app state, and that its controller
 * keeps one window across closing and its size across launches. The first test takes a state from
 * loading to failure to sign-out and reads the window's content at each step. The second closes a
 * window, then builds another controller on the same settings.
 */
#include "AppFixture.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QtWindowController.h"
#include "app/ui/SignInView.h"

#include <QLabel>
#include <QProgressBar>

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
    EXPECT_EQ(qobject_cast<QLabel*>(signedIn.shown())->text(), AppState::cantReach);

    // The content is checked without running the event loop, so signing out has to change it
    // before returning.
    state->signOut();
    EXPECT_EQ(signedIn.content(), signIn);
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

        // Differs from the default 900 by 720 and stays above the minimum, so the 700 by 600 found
        // after the relaunch comes from the saved frame.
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

}  // namespace
