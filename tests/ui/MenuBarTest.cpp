/*
 * Checks what the panel and its small drawn label show for a given answer, and what the panel's
 * rows do under mouse and keyboard. Answers are mostly fed straight into the state with handle();
 * where a row has to reach the peer, the state is started and its first check-in awaited. Results
 * are read back from child widgets found by name or title, and from pixels of a grabbed image. The
 * panel is built on first use from the current state, so make() comes before it and a new state
 * needs a new panel. The label tests draw from an answer alone.
 */
#include "AppFixture.h"
#include "Screenshot.h"
#include "app/LookStorage.h"
#include "app/MenuStatus.h"
#include "ui/MenuBarLabel.h"
#include "ui/MenuBarView.h"
#include "ui/MenuItem.h"
#include "ui/PaletteColor.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>

namespace {

// 09:00 on Tuesday 2026-01-06 in New York, the tests' time zone.
const Instant nine = *receivedTime(u"2026-01-06T14:00:00Z");
// Added to an answer that should count as all well: without limits the dot is amber even though
// the status reads "Ready to send".
const QJsonObject limits{{"limits", QJsonObject{{"dailyLimit", 100}, {"paceSeconds", 30}}}};

// Starts from the plain answer's menu and replaces just "today" and "next". The time is passed on
// as a raw string, so a caller can also hand in one that doesn't parse, such as "x".
QJsonObject menuWithNext(const QString& at, const QString& name = "Ana Ruiz") {
    QJsonObject menu = plainCheckInAnswer()["menu"].toObject();
    menu["today"] = "3 texts sent\n1 waiting for a reply";
    menu["next"] = QJsonObject{
        {"at", at}, {"name", name}, {"from", "Loan status update"}, {"words", "Hi Ana, good news"}};
    return menu;
}

// The sentence as the test locale writes it, whatever space it puts before AM and PM.
QString inLocale(QString sentence) {
    // 15:05 in the short format is "3:05 PM", where index 4 is the character after "3:05". This
    // relies on a 12-hour locale with a one-digit hour; the separator found there then serves for
    // longer times such as 12:30 too.
    return sentence.replace(u'\u202F', QLocale().toString(QTime(15, 5), QLocale::ShortFormat).at(4));
}

class MenuBarTest : public AppStateTest {
protected:
    // Built lazily, so that a test can choose its state first. Once built, the same panel is
    // returned until panel_ is reset, even if state has been made anew meanwhile. The fixed time
    // keeps sentences such as "tomorrow at" independent of the day the tests run.
    MenuBarView& panel() {
        if (!panel_) panel_ = std::make_unique<MenuBarView>(*state, [] { return nine; });
        return *panel_;
    }
    // nullopt means that the panel has no such label at all; a label that is there but empty or
    // hidden still gives its text.
    std::optional<QString> text(const char* name) {
        const auto* label = panel().findChild<QLabel*>(name);
        return label ? std::optional(label->text()) : std::nullopt;
    }
    // The titles come in the order of the panel's object tree, which the tests compare along with
    // the titles themselves.
    QStringList rows() {
        QStringList titles;
        for (const MenuItem* row : panel().findChildren<MenuItem*>())
            titles.append(row->text());
        return titles;
    }
    // ADD_FAILURE marks the test as failed but doesn't end it, so the caller goes on with a null
    // pointer when the title is missing.
    MenuItem* row(const QString& title) {
        for (MenuItem* row : panel().findChildren<MenuItem*>())
            if (row->text() == title) return row;
        ADD_FAILURE() << "no row " << title.toStdString();
        return nullptr;
    }
    // Takes the colour from the middle of the painted dot, so the drawing itself is tested and not
    // a stored property. nullopt means that there is no dot.
    std::optional<QColor> dot() {
        auto* dot = panel().findChild<QLabel*>("dot");
        if (!dot) return std::nullopt;
        return dot->grab().toImage().pixelColor(dot->width() / 2, dot->height() / 2);
    }

    std::unique_ptr<MenuBarView> panel_;
};

const QStringList alwaysRows{"Open Wickly", "Open Quillo in your browser", "Settings…", "Quit Wickly"};
// Built from alwaysRows, so it has to stay below it: constants in one file are initialised from
// top to bottom.
const QStringList allRows = QStringList{"Pause for an hour", "Pause until tomorrow morning"} + alwaysRows;

TEST_F(MenuBarTest, ThePanelsStates) {
    const Palette light = Palette::of(LookChoice{}, false);
    struct Case {
        const char* name;
        bool signedIn;
        std::optional<CheckInAnswer> answer;
        bool unreachable;
        // For status and dot, nullopt is itself an expectation: the label must be absent.
        std::optional<QString> status;
        std::optional<quint32> dot;
        // Whether the part that needs an answer is there: today's text and the two pause rows.
        bool middle;
    };
    // Green takes an answer with limits, a reachable Quillo and no needsYou; each amber case with
    // an answer breaks one of these.
    const Case cases[] = {
        {"signed out", false, std::nullopt, false, MenuStatus::notConnected, light.amber, false},
        {"signed in, no answer yet", true, std::nullopt, false, std::nullopt, std::nullopt, false},
        {"unreachable with an old answer", true, checkInAnswerWith(limits), true, MenuStatus::cantReach,
         light.amber, true},
        {"amber without limits", true, checkInAnswerWith({}), false, "Ready to send", light.amber, true},
        {"all well", true, checkInAnswerWith(limits), false, "Ready to send", light.green, true},
        {"needs you", true,
         checkInAnswerWith(with(limits, {{"menu", with(menuWithNext("x"), {{"needsYou", true}})}})), false,
         "Ready to send", light.amber, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old panel goes before the state it was built on; otherwise panel() would hand it
        // back for the next case.
        panel_.reset();
        TearDown();
        make(c.signedIn ? std::optional<QString>("device-token") : std::nullopt);
        // The answer goes in before the failure, so the unreachable case shows that an old answer
        // keeps its rows while the status changes.
        if (c.answer) state->handle(AgentEvent::answered(*c.answer));
        if (c.unreachable) state->handle(AgentEvent::unreachable());

        EXPECT_EQ(text("title"), "Wickly");
        EXPECT_EQ(text("status"), c.status);
        EXPECT_EQ(dot(), c.dot ? std::optional(paletteColor(*c.dot)) : std::nullopt);
        EXPECT_EQ(text("today").has_value(), c.middle);
        EXPECT_EQ(rows(), c.middle ? allRows : alwaysRows);
        EXPECT_EQ(panel().width(), 340);
    }
}

TEST_F(MenuBarTest, TheNextTextInTheUsersTimeZone) {
    // New York is five hours behind UTC in January and the panel's day is Tuesday the 6th. So
    // 20:05Z is 3:05 PM today, and 05:30Z on the 7th is 12:30 AM, already tomorrow. Fractions of a
    // second are accepted and not shown; a time that can't be read becomes "soon".
    const std::pair<QString, QString> cases[] = {
        {"2026-01-06T20:05:00Z", "The next text goes out at 3:05\u202FPM."},
        {"2026-01-06T20:05:00.250Z", "The next text goes out at 3:05\u202FPM."},
        {"2026-01-07T05:30:00Z", "The next text goes out tomorrow at 12:30\u202FAM."},
        {"2026-01-08T19:00:00Z", "The next text goes out on Thursday, January 8 at 2:00\u202FPM."},
        {"next Tuesday", "The next text goes out soon."},
    };
    make();
    // One panel serves all the cases, so this also shows that it follows each new answer.
    for (const auto& [at, sentence] : cases) {
        state->handle(AgentEvent::answered(checkInAnswerWith({{"menu", menuWithNext(at)}})));
        EXPECT_EQ(text("nextWhen"), inLocale(sentence)) << at.toStdString();
    }
    // The server's words are shown as text, never as markup.
    state->handle(AgentEvent::answered(checkInAnswerWith({{"menu", menuWithNext("x", "Ana <b>Ruiz</b>")}})));
    // text() gives the label's source string, not what is seen on screen, so the escaped tags
    // appear here as entities.
    const QString who = panel().findChild<QLabel*>("nextWho")->text();
    EXPECT_TRUE(who.contains("Ana &lt;b&gt;Ruiz&lt;/b&gt;")) << who.toStdString();
    EXPECT_EQ(text("nextWords"), "\"Hi Ana, good news\"");
    EXPECT_EQ(text("today"), "3 texts sent\n1 waiting for a reply");

    // No next text: no block.
    state->handle(AgentEvent::answered(checkInAnswerWith({})));
    EXPECT_EQ(text("nextWhen"), std::nullopt);
    EXPECT_EQ(text("today"), "Nothing sent yet today");
}

TEST_F(MenuBarTest, TheRowsActions) {
    // Started as by a login item, which opens no window, so that broughtForward counts just the
    // clicks below.
    make()->start(true);
    ASSERT_TRUE(runUntil([&] { return state->answer().has_value(); }));
    panel().show();

    QTest::mouseClick(row("Pause for an hour"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return peer.requestsTo(pausePath).size() == 1; }));
    EXPECT_TRUE(QString::fromStdString(peer.requestsTo(pausePath)[0].body).contains("\"hour\""));
    EXPECT_FALSE(panel().isVisible());  // a row closes the panel as it acts
    // The panel is closed by now, but QTest sends the click to the row itself, so it needn't be
    // shown again.
    QTest::mouseClick(row("Pause until tomorrow morning"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return peer.requestsTo(pausePath).size() == 2; }));
    EXPECT_TRUE(QString::fromStdString(peer.requestsTo(pausePath)[1].body).contains("\"morning\""));

    QTest::mouseClick(row("Open Wickly"), Qt::LeftButton);
    EXPECT_EQ(desktop->broughtForward, 1);
    EXPECT_EQ(loadedPage(), "/mac/today");

    // The load for today is still set, so waiting for any load would end at once with the old
    // page. The wait is for a change from this one, noted before the click.
    const auto before = state->windowLoad();
    QTest::mouseClick(row("Settings…"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return state->windowLoad() != before; }));
    EXPECT_EQ(loadedPage(), "/mac/settings");

    QTest::mouseClick(row("Open Quillo in your browser"), Qt::LeftButton);
    EXPECT_EQ(desktop->opened, std::vector{peer.base()});

    QTest::mouseClick(row("Quit Wickly"), Qt::LeftButton);
    EXPECT_EQ(desktop->quits, 1);
}

TEST_F(MenuBarTest, SettingsWhileSignedOutOpensTodayWithoutLoading) {
    make(std::nullopt);
    QTest::mouseClick(row("Settings…"), Qt::LeftButton);
    EXPECT_EQ(desktop->broughtForward, 1);
    // Gives a request time to go out; without it the two checks below could pass merely by being
    // early.
    settle();
    EXPECT_FALSE(state->windowLoad());
    EXPECT_EQ(windowCodeRequests(), 0u);
}

TEST_F(MenuBarTest, ARowTurnsPurpleUnderThePointer) {
    make(std::nullopt);
    panel().show();
    MenuItem* open = row("Open Wickly");
    // Four pixels from the right edge, at mid height, where the row's background shows and not its
    // title.
    const QPoint inside(open->width() - 4, open->height() / 2);
    EXPECT_NE(open->grab().toImage().pixelColor(inside), paletteColor(accentColor));
    // The enter and leave events are sent by hand, so the result doesn't hang on where the real
    // pointer is.
    QEnterEvent enter{QPointF(inside), QPointF(inside), QPointF(open->mapToGlobal(inside))};
    QApplication::sendEvent(open, &enter);
    EXPECT_TRUE(open->hovered());
    EXPECT_EQ(open->grab().toImage().pixelColor(inside), paletteColor(accentColor));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(open, &leave);
    EXPECT_FALSE(open->hovered());
}

TEST_F(MenuBarTest, TheKeyboardReachesEveryRowAndActsOnReturn) {
    make()->start(true);
    ASSERT_TRUE(runUntil([&] { return state->answer().has_value(); }));
    panel().show();
    // Qt's focusWidget() is that of the active window, so the keys below need the panel to be
    // active first.
    panel().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel()));
    // Gives an empty title when the focus is on something other than a row, which then shows up in
    // the comparison.
    auto focusedTitle = [] {
        const auto* item = qobject_cast<MenuItem*>(QApplication::focusWidget());
        return item ? item->text() : QString();
    };
    // The first Down goes to the panel itself and lands on the first row; five more from the
    // focused row make up the six.
    QTest::keyClick(&panel(), Qt::Key_Down);
    QStringList visited{focusedTitle()};
    for (int step = 0; step < 5; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        visited.append(focusedTitle());
    }
    EXPECT_EQ(visited, (QStringList{"Pause for an hour", "Pause until tomorrow morning", "Open Wickly",
                                    "Open Quillo in your browser", "Settings…", "Quit Wickly"}));
    // From the last row: Up to "Settings…", Tab on to "Quit Wickly", Backtab to "Settings…" again,
    // where the checks below expect the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(focusedTitle(), "Settings…");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focusedTitle(), "Quit Wickly");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);

    // The row under the keyboard is lit as under the pointer, and stays so when the panel is
    // drawn again.
    MenuItem* focused = row("Settings…");
    EXPECT_EQ(focused->grab().toImage().pixelColor(focused->width() - 4, focused->height() / 2),
              paletteColor(accentColor));
    state->handle(AgentEvent::answered(checkInAnswerWith({})));
    EXPECT_EQ(focusedTitle(), "Settings…");

    row("Open Wickly")->setFocus();
    QTest::keyClick(row("Open Wickly"), Qt::Key_Return);
    EXPECT_EQ(desktop->broughtForward, 1);
    EXPECT_FALSE(panel().isVisible());
}

// The peeking figure only decorates: screen readers are not told of it.
TEST_F(MenuBarTest, TheDecorationIsHiddenFromScreenReaders) {
    make();
    // Qt reports a widget that isn't shown as invisible, so without this the check on the figure
    // would prove nothing.
    panel().show();
    auto* peek = panel().findChild<QLabel*>("peek");
    ASSERT_NE(peek, nullptr);
    QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(peek);
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->state().invisible);
    EXPECT_EQ(seen->role(), QAccessible::NoRole);
    // The counterpart: an ordinary label in the same panel is still reported.
    QAccessibleInterface* title = QAccessible::queryAccessibleInterface(panel().findChild<QLabel*>("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->state().invisible);
}

TEST_F(MenuBarTest, Screenshots) {
    for (const auto& [look, name] : screenshotLooks("panel")) {
        panel_.reset();
        TearDown();
        // Saved before make(), so that the new state finds the look already in its defaults.
        saveLook(*defaults, look);
        make();
        state->handle(AgentEvent::answered(
            checkInAnswerWith(with(limits, {{"menu", menuWithNext("2026-01-06T20:05:00Z")}}))));
        panel().show();
        EXPECT_EQ(panel().palette(), Palette::of(look, false));
        saveScreenshot(panel(), name);
    }
}

TEST(MenuBarLabel, DimmedWhenPausedWithADotWhenNeeded) {
    // Both points are in the label's own 22 by 16 units, which equal pixels at the ratio of 1 used
    // here.
    const QPoint onTheMark(4, 8);   // inside the bubble
    const QPoint dotCentre(19, 2);  // above the bubble's top edge
    const QColor ink(Qt::black);
    const QColor amber(0xF5, 0x9E, 0x0B);
    auto answer = checkInAnswerWith({});
    const QImage plain = MenuBarLabel::draw(answer, 1, ink, amber);
    EXPECT_EQ(plain.pixelColor(onTheMark).alpha(), 255);
    EXPECT_EQ(plain.pixelColor(dotCentre).alpha(), 0);

    answer.paused = true;
    answer.menu.needsYou = true;
    const QImage paused = MenuBarLabel::draw(answer, 1, ink, amber);
    // 102 is 40% of 255, the dimmed mark's opacity, with a little room for rounding. The dot is
    // compared exactly, since it keeps its full colour while paused.
    EXPECT_NEAR(paused.pixelColor(onTheMark).alpha(), 102, 2);
    EXPECT_EQ(paused.pixelColor(dotCentre), amber);
    // Before any answer the label looks just as it does for a plain one: neither dimmed nor
    // dotted.
    EXPECT_EQ(MenuBarLabel::draw(std::nullopt, 1, ink, amber),
              MenuBarLabel::draw(checkInAnswerWith({}), 1, ink, amber));
}

// Drawn in the panel's text colour, it reads on a dark panel as on a light one, and is drawn
// for each pixel density rather than scaled.
TEST(MenuBarLabel, TheMarkTakesThePanelsInkAtEveryDensity) {
    auto answer = checkInAnswerWith({});
    answer.menu.needsYou = true;
    const QColor amber(0xF5, 0x9E, 0x0B);
    for (const QColor& ink : {QColor(Qt::white), QColor(0x1D, 0x1D, 0x1F)}) {
        for (const qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
            SCOPED_TRACE(ink.name().toStdString() + " at " + std::to_string(ratio));
            const QImage image = MenuBarLabel::draw(answer, ratio, ink, amber);
            // At 1.5 the image is 33 by 24 pixels; the point (4, 8) becomes (6, 12), and (19, 2)
            // becomes (28.5, 3), rounded to (29, 3). Exact colours at these points show that
            // neither mark nor dot is blurred there.
            EXPECT_EQ(image.size(), (QSizeF(22, 16) * ratio).toSize());
            EXPECT_EQ(image.pixelColor(QPointF(QPointF(4, 8) * ratio).toPoint()), ink);
            EXPECT_EQ(image.pixelColor(QPointF(QPointF(19, 2) * ratio).toPoint()), amber);
        }
    }
    EXPECT_TRUE(MenuBarLabel::densities().contains(1.0));
    EXPECT_TRUE(MenuBarLabel::densities().contains(2.0));
}

}  // namespace
