/*
 * Drives a SignInView through clicks, keys and pairing callbacks, then checks its labels, the
 * pages the fake desktop was asked to open and the pixels it draws. The view is built from the
 * fixture's state the first time a test asks for it, so make() has to come first. Tests that go
 * through several looks drop the view and rebuild the state on every round.
 */
#include "AppFixture.h"
#include "Screenshot.h"
#include "app/LookStorage.h"
#include "ui/PaletteColor.h"
#include "ui/SignInView.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

const LookChoice darkLook{LookChoice::Mode::dark, LookChoice::DarkLook::midnight};

// `over` with `color` laid on it at `opacity`.
QColor blended(const QColor& over, const QColor& color, double opacity) {
    // A weighted mean per channel: 200 below and 100 above at opacity 0.25 give 150 + 25 = 175.
    auto mix = [&](int below, int above) { return qRound(below * (1 - opacity) + above * opacity); };
    return QColor(mix(over.red(), color.red()), mix(over.green(), color.green()),
                  mix(over.blue(), color.blue()));
}

// Allows each channel to be off by two, which absorbs rounding when a translucent colour is
// painted; alpha is not compared.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

class SignInViewTest : public AppStateTest {
protected:
    // Builds and shows the view on the first call and returns that same one afterwards, even if
    // make() has since replaced the state. Reset view_ to get a view of the new state.
    SignInView& view() {
        if (!view_) {
            view_ = std::make_unique<SignInView>(*state);
            view_->resize(900, 720);
            view_->show();
        }
        return *view_;
    }
    QLabel* problem() { return view().findChild<QLabel*>("problem"); }

    std::unique_ptr<SignInView> view_;
};

TEST_F(SignInViewTest, TheProblemIsShownUntilTheButtonIsPressedAgain) {
    make(std::nullopt);
    // problem() goes through view(), which shows the window, so false here means that the label
    // itself is hidden.
    EXPECT_FALSE(problem()->isVisible());
    EXPECT_EQ(view().button()->text(), "Sign in with Quillo");

    await(state->handleCallback(QUrl("quillomac://connected?code=ONE")));  // no pairing under way
    EXPECT_TRUE(problem()->isVisible());
    EXPECT_EQ(problem()->text(), AppState::codeExpired);
    const QImage shown = problem()->grab().toImage();
    const Palette palette = Palette::of(LookChoice{}, false);
    bool red = false;
    // One pixel of exactly the palette's red is enough; smoothed glyph edges blend with the
    // background and would not match.
    for (int y = 0; y < shown.height() && !red; ++y)
        for (int x = 0; x < shown.width() && !red; ++x)
            red = shown.pixelColor(x, y) == paletteColor(palette.red);
    EXPECT_TRUE(red);

    QTest::mouseClick(view().button(), Qt::LeftButton);
    EXPECT_FALSE(problem()->isVisible());
    ASSERT_EQ(desktop->opened.size(), 1u);
    EXPECT_EQ(desktop->opened[0].path(), "/settings/integrations/mac/connect");
}

TEST_F(SignInViewTest, TheViewSaysWhichServerWicklyConnectsTo) {
    make(std::nullopt);
    const QLabel* server = view().findChild<QLabel*>("server");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->text(),
              "Wickly will connect to http://127.0.0.1:" + QString::number(peer.port()) + ".");
}

TEST_F(SignInViewTest, ReturnPressesTheButton) {
    make(std::nullopt);
    await(state->handleCallback(QUrl("quillomac://connected?code=ONE")));
    view().activateWindow();
    view().setFocus();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // wait comes before it is read.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key_Return);
    EXPECT_TRUE(state->pairing());
    EXPECT_FALSE(state->signInProblem());
    EXPECT_EQ(desktop->opened.size(), 1u);
    // Pairing is already under way here, and the key still opens a page, the second one.
    QTest::keyClick(focused, Qt::Key_Enter);  // the keypad's
    EXPECT_EQ(desktop->opened.size(), 2u);
}

TEST_F(SignInViewTest, WhileTheBrowserIsOutTheViewWaitsAndOpensThePageAgain) {
    make(std::nullopt);
    QWidget* waiting = view().findChild<QWidget*>("waiting");
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->isVisible());
    QTest::mouseClick(view().button(), Qt::LeftButton);
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_EQ(view().againButton()->text(), "Open the sign-in page again");

    // Return acts on the focused button: the same page again, not a new sign-in.
    view().activateWindow();
    view().againButton()->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
    QTest::keyClick(view().againButton(), Qt::Key_Return);
    ASSERT_EQ(desktop->opened.size(), 2u);
    EXPECT_EQ(desktop->opened[1], desktop->opened[0]);

    // A browser that fails to open adds the problem text without ending the wait, so both show
    // together.
    desktop->browserOpens = false;
    QTest::mouseClick(view().againButton(), Qt::LeftButton);
    EXPECT_TRUE(problem()->isVisible());
    EXPECT_EQ(problem()->text(), AppState::browserDidNotOpen);
    EXPECT_TRUE(waiting->isVisible());
}

TEST_F(SignInViewTest, TheCurrentStepsCapsuleIsStrongerInTheDark) {
    for (const LookChoice& look : {LookChoice{}, darkLook}) {
        // Without this, view() would return the previous round's view, drawn in the previous look.
        view_.reset();
        TearDown();
        saveLook(*defaults, look);
        make(std::nullopt);
        const Palette palette = Palette::of(look, false);
        const auto pills = view().findChildren<QWidget*>("pill");
        ASSERT_EQ(pills.size(), 4);
        const QImage image = view().grab().toImage();
        // Samples the middle of the pill one pixel below its top edge, mapped to the view's
        // coordinates because the image is of the whole view: a pill 80 wide is read at its own
        // (40, 1).
        auto capsule = [&](QWidget* pill) {
            return image.pixelColor(pill->mapTo(&view(), QPoint(pill->width() / 2, 1)));
        };
        const double opacity = palette.dark ? 0.25 : 0.1;
        EXPECT_TRUE(
            near(capsule(pills[0]), blended(paletteColor(palette.page), paletteColor(accentColor), opacity)))
            << capsule(pills[0]).name().toStdString();
        // The second step is not the current one, so the bare page colour is expected, with no
        // tolerance.
        EXPECT_EQ(capsule(pills[1]), paletteColor(palette.page));
        QStringList titles;
        // The title is the second label in each pill, so the order in which a pill's labels are
        // created matters here.
        for (QWidget* pill : pills)
            titles.append(pill->findChildren<QLabel*>().at(1)->text());
        EXPECT_EQ(titles, SignInView::steps);
        EXPECT_EQ(view().findChild<QWidget*>("steps")->accessibleName(), "Steps");
    }
}

TEST_F(SignInViewTest, Screenshots) {
    for (const auto& [look, name] : screenshotLooks("sign-in")) {
        view_.reset();
        TearDown();
        saveLook(*defaults, look);
        make(std::nullopt);
        peer.answerOnce(connectPath,
                        FakeQuilloPeer::json(422, R"({"error":"That link expired.","code":"EXPIRED"})"));
        // Pairing has to be under way before the callback; otherwise the problem would be
        // AppState::codeExpired, as in the first test, and not the server's own message.
        state->signIn();
        await(state->handleCallback(QUrl("quillomac://connected?code=ONE")));
        ASSERT_EQ(problem()->text(), "That link expired.");
        saveScreenshot(view(), name);
    }
    for (const auto& [look, name] : screenshotLooks("sign-in-waiting")) {
        view_.reset();
        TearDown();
        saveLook(*defaults, look);
        make(std::nullopt);
        // No callback follows, so the view is still waiting when it is drawn.
        state->signIn();
        ASSERT_TRUE(view().findChild<QWidget*>("waiting")->isVisible());
        saveScreenshot(view(), name);
    }
}

}  // namespace
