#include "AppFixture.h"
#include "app/window/ResumePage.h"
#include "app/window/StatePageSource.h"
#include "app/window/WindowBridge.h"
#include "ui/MainWindow.h"
#include "ui/WebViewLoader.h"
#include "ui/WebViewPlugin.h"
#include "ui/web/WebWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

const std::string html = "text/html; charset=utf-8";
// The web engine keeps connections open; the peer's end would wait for each to time out.
const std::vector<std::pair<std::string, std::string>> closing{{"Connection", "close"}};

// A page that tells the test, through its title, that its script has run to the end.
std::string page(const std::string& body, const std::string& script = {}) {
    return "<!doctype html><html><head><title>loading</title></head><body>" + body + "<script>" + script +
           ";document.title = 'ready';"
           "window.painted = 0; (function frame() { ++window.painted; requestAnimationFrame(frame); })();"
           "</script></body></html>";
}

class WebWindowTest : public AppStateTest {
protected:
    void SetUp() override {
        AppStateTest::SetUp();
        // The hand-off page sends the window on to its `next` page, as the server's does.
        peer.answerWith("/mac/open", [](const FakeQuilloPeer::Request& request) {
            const QUrl target(QString::fromStdString("http://x" + request.target));
            const QString next = QUrlQuery(target).queryItemValue("next", QUrl::FullyDecoded);
            return FakeQuilloPeer::Answer{302, "", "", {{"Location", next.toStdString()}, closing[0]}};
        });
        peer.answer("/favicon.ico", FakeQuilloPeer::Answer{404, "", "", closing});
        make()->start(true);
        ASSERT_TRUE(runUntil([&] { return state->answer().has_value(); }));
    }

    void TearDown() override {
        web.reset();
        source.reset();
        AppStateTest::TearDown();
    }

    void serve(const std::string& path, const std::string& body) {
        peer.answer(path, FakeQuilloPeer::Answer{200, body, html, closing});
    }

    // Opens `page` through a window code, as "Open Wickly" does, and waits until its script ran.
    void open(const QString& path) {
        state->showWindow(path);
        ASSERT_TRUE(runUntil([&] { return state->windowLoad().has_value(); }));
        source = std::make_unique<StatePageSource>(*state);
        web = std::make_unique<WebWindow>(*source);
        web->resize(900, 720);
        web->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(web.get()));
        ASSERT_TRUE(ready(path));
    }

    bool ready(const QString& path) {
        return runUntil([&] { return current().path() == path && title() == "ready"; });
    }

    QUrl current() const { return web->view()->page()->url(); }
    QString title() const { return web->view()->page()->title(); }

    // Runs `code` in the page's own world, as the page's scripts would, and gives its value.
    QVariant run(const QString& code) {
        std::optional<QVariant> result;
        web->view()->page()->runJavaScript(code, [&](const QVariant& value) { result = value; });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        return result.value_or(QVariant());
    }

    // Clicks the link with the pointer, as the user does: some navigations need a user's gesture.
    void click(const QString& link) {
        // The page takes the pointer once it is drawn on screen.
        ASSERT_TRUE(runUntil([&] { return run("window.painted").toInt() >= 2; }));
        const QVariantList centre =
            run(QStringLiteral("(() => { const box = document.getElementById('%1')"
                               ".getBoundingClientRect(); return [box.x + box.width / 2,"
                               " box.y + box.height / 2]; })()")
                    .arg(link))
                .toList();
        ASSERT_EQ(centre.size(), 2);
        QWidget* surface = web->view()->focusProxy();
        ASSERT_NE(surface, nullptr);
        const QPoint point(qRound(centre[0].toDouble()), qRound(centre[1].toDouble()));
        QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, point);
    }

    std::unique_ptr<StatePageSource> source;
    std::unique_ptr<WebWindow> web;
};

TEST_F(WebWindowTest, OnlyTheMainFramesTextsRunTheirActions) {
    const std::string frame = page("", R"(
        let reached = typeof window.webkit !== "undefined";
        try { window.webkit.messageHandlers.quilloMac.postMessage("open-browser"); } catch (e) {}
        parent.postMessage(reached ? "reached" : "not reached", "*");)");
    serve("/mac/frame", frame);
    serve("/mac/today", page(R"(<iframe src="/mac/frame"></iframe>
        <iframe srcdoc="<script>try { window.webkit.messageHandlers.quilloMac.postMessage('open-browser'); }
                        catch (e) {} parent.postMessage('srcdoc done', '*');</script>"></iframe>)",
                             R"(window.heard = [];
        window.addEventListener("message", (event) => { window.heard.push(event.data); });)"));
    open("/mac/today");
    ASSERT_TRUE(runUntil([&] { return run("window.heard.length").toInt() == 2; }));
    EXPECT_TRUE(run("window.heard.includes('not reached')").toBool());

    // Bodies that are not texts are ignored; the text that follows is heard, once.
    run(R"(for (const body of [7, {message: "open-browser"}, ["open-browser"], null, true])
               window.webkit.messageHandlers.quilloMac.postMessage(body);
           window.webkit.messageHandlers.quilloMac.postMessage("open-browser");)");
    ASSERT_TRUE(runUntil([&] { return !desktop->opened.empty(); }));
    settle();
    EXPECT_EQ(desktop->opened, std::vector{peer.base()});

    // The page cannot replace the handler.
    EXPECT_EQ(
        run(R"(window.webkit = null; delete window.webkit; typeof window.webkit.messageHandlers.quilloMac)")
            .toString(),
        "object");
    // The page's own world has no way to the channel.
    EXPECT_EQ(run("typeof qt + ' ' + typeof QWebChannel").toString(), "undefined undefined");

    // A main frame that is not on the server's host is not heard.
    desktop->opened.clear();
    run("location.href = 'about:blank';");
    ASSERT_TRUE(runUntil([&] { return current() == QUrl("about:blank"); }));
    run("window.webkit && window.webkit.messageHandlers.quilloMac.postMessage('open-browser');");
    run("1");  // one more turn through the page
    settle();
    EXPECT_TRUE(desktop->opened.empty());
}

TEST_F(WebWindowTest, OpenFullDiskAccessSavesTheResumePage) {
    serve("/mac/setup", page("<p>Full Disk Access</p>"));
    open("/mac/setup");
    EXPECT_FALSE(web->view()->page()->profile()->isOffTheRecord());  // cookies survive launches
    web->view()->page()->runJavaScript("history.replaceState(null, '', '/mac/setup?step=fda&from=%2Fmac')");
    ASSERT_TRUE(runUntil([&] { return current().hasQuery(); }));

    run("window.webkit.messageHandlers.quilloMac.postMessage('open-full-disk-access')");
    ASSERT_TRUE(runUntil([&] { return !desktop->opened.empty(); }));
    EXPECT_EQ(desktop->opened, std::vector{WindowBridge::fullDiskAccessSettings()});
    const auto saved = ResumePage::load(*defaults);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->page, "/mac/setup?step=fda&from=%2Fmac");
    EXPECT_EQ(saved->at, clock->now());
}

TEST_F(WebWindowTest, LinksFollowTheNavigationPolicy) {
    const std::string other = "http://localhost:" + std::to_string(peer.port()) + "/mac/today";
    serve("/mac/today", page(R"(<a id="settings" href="/mac/settings">settings</a>
        <a id="billing" href="/settings/billing">billing</a>
        <a id="elsewhere" href=")" +
                             other + R"(">elsewhere</a>
        <a id="mail" href="mailto:ana@example.com">mail</a>
        <a id="share" href="smb://attacker/share">share</a>
        <a id="blank" href="/mac/help" target="_blank">help</a>)"));
    serve("/mac/settings", page("<p>Settings</p>"));
    open("/mac/today");

    struct Case {
        const char* link;
        QString opened;  // empty: nothing opens
    };
    const Case cases[] = {
        {"billing", peer.base().toString() + "/settings/billing"},
        {"elsewhere", QString::fromStdString(other)},
        {"mail", ""},
        {"share", ""},
        {"blank", peer.base().toString() + "/mac/help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        desktop->opened.clear();
        click(c.link);
        if (c.opened.isEmpty()) {
            // What the next click opens is all that opened since.
            click("billing");
            ASSERT_TRUE(runUntil([&] { return !desktop->opened.empty(); }));
            EXPECT_EQ(desktop->opened, std::vector{QUrl(peer.base().toString() + "/settings/billing")});
        } else {
            ASSERT_TRUE(runUntil([&] { return !desktop->opened.empty(); }));
            EXPECT_EQ(desktop->opened, std::vector{QUrl(c.opened)});
        }
        EXPECT_EQ(current().path(), "/mac/today");
    }
    click("settings");
    EXPECT_TRUE(ready("/mac/settings"));
    EXPECT_EQ(desktop->opened.size(), 1u);  // only the last case's
}

// A page's script, with no click of the user's, opens nothing: not a web page, not another
// program through its scheme, neither by navigating nor through a new window.
TEST_F(WebWindowTest, AScriptOpensNothingWithoutAClick) {
    const std::string other = "http://localhost:" + std::to_string(peer.port()) + "/mac/today";
    serve("/mac/today", page(R"(<a id="billing" href="/settings/billing">billing</a>)"));
    open("/mac/today");
    for (const std::string& script :
         {"window.open('" + other + "')", std::string("window.open('vnc://attacker')"),
          std::string("location = 'smb://attacker/share'"), "location = '" + other + "'"}) {
        SCOPED_TRACE(script);
        desktop->opened.clear();
        run(QString::fromStdString(script + "; 1"));
        // What the next click opens is all that opened since.
        click("billing");
        ASSERT_TRUE(runUntil([&] { return !desktop->opened.empty(); }));
        EXPECT_EQ(desktop->opened, std::vector{QUrl(peer.base().toString() + "/settings/billing")});
        ASSERT_TRUE(ready("/mac/today"));
    }
}

// A frame from another site neither loads in the window nor opens in the browser by itself.
TEST_F(WebWindowTest, AnEmbeddedFrameFromAnotherSiteOpensNothing) {
    const std::string other = "http://localhost:" + std::to_string(peer.port()) + "/mac/frame";
    serve("/mac/frame", page("<p>frame</p>"));
    serve("/mac/today", page("<iframe src=\"" + other +
                             "\"></iframe>"
                             R"(<a id="billing" href="/settings/billing">billing</a>)"));
    open("/mac/today");
    click("billing");
    ASSERT_TRUE(runUntil([&] { return !desktop->opened.empty(); }));
    EXPECT_EQ(desktop->opened, std::vector{QUrl(peer.base().toString() + "/settings/billing")});
    EXPECT_TRUE(peer.requestsTo("/mac/frame").empty());
}

TEST_F(WebWindowTest, TheSignedOutPageAsksForANewCodeAndALookChangeReloads) {
    serve("/mac/today", page("<p>Today</p>"));
    open("/mac/today");
    const std::size_t todays = peer.requestsTo("/mac/today").size();

    // The look changes: the page shown is loaded again, once.
    run("window.before = true");
    auto answer = *state->answer();
    answer.appearance = LookChoice{LookChoice::Mode::dark, LookChoice::DarkLook::dusk};
    state->handle(AgentEvent::answered(answer));
    ASSERT_TRUE(runUntil([&] { return peer.requestsTo("/mac/today").size() == todays + 1; }));
    state->handle(AgentEvent::answered(answer));
    // A new document, whose script has run.
    EXPECT_TRUE(
        runUntil([&] { return run("window.before === undefined && document.title").toString() == "ready"; }));
    settle();
    EXPECT_EQ(peer.requestsTo("/mac/today").size(), todays + 1);

    // The server ends the window's session: a fresh code, and today again.
    serve("/mac/signed-out", page("<p>Signed out</p>"));
    const std::size_t codes = windowCodeRequests();
    const auto load = state->windowLoad();
    run("location.href = '/mac/signed-out'");
    ASSERT_TRUE(runUntil([&] { return windowCodeRequests() == codes + 1 && state->windowLoad() != load; }));
    EXPECT_TRUE(ready("/mac/today"));
}

TEST_F(WebWindowTest, OnceThePageIsThereAProblemDoesNotReplaceIt) {
    serve("/mac/today", page("<p>Today</p>"));
    state->showWindow("/mac/today");
    ASSERT_TRUE(runUntil([&] { return state->windowLoad().has_value(); }));
    source = std::make_unique<StatePageSource>(*state);
    MainWindow window(*state, [&](AppState&) -> Result<QWidget*, QString> { return new WebWindow(*source); });
    ASSERT_EQ(window.content(), MainWindow::Content::page);
    auto* shown = qobject_cast<WebWindow*>(window.shown());
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(runUntil([&] { return shown->view()->page()->title() == "ready"; }));

    peer.answer(checkInPath, FakeQuilloPeer::data(plainCheckInAnswer()));  // no window code
    state->showWindow("/mac/settings");
    ASSERT_TRUE(runUntil([&] { return state->windowProblem().has_value(); }));
    EXPECT_EQ(window.content(), MainWindow::Content::page);
    EXPECT_EQ(window.shown(), shown);

    state->signOut();  // the sign-in view replaces the web view
    EXPECT_EQ(window.content(), MainWindow::Content::signIn);
}

}  // namespace

// The view from the plugin file, as the program loads it: it shows the page inside the window,
// and the pages' posts reach the bridge. (What the screen shows of it is read by the install
// test, on the installed program.) Run in a process of its own (see CMakeLists.txt): the plugin's
// web profile is its own, and two on one folder would share it.
class WebViewPluginTest : public WebWindowTest {};

TEST_F(WebViewPluginTest, ThePluginsViewShowsThePageInsideTheWindow) {
    serve("/mac/today", page("", R"(window.webkit.messageHandlers.quilloMac.postMessage("open-browser");)"));
    state->showWindow("/mac/today");
    ASSERT_TRUE(runUntil([&] { return state->windowLoad().has_value(); }));

    const Result<WebViewPlugin*, QString> plugin =
        WebViewLoader::loadFile(QStringLiteral(WICKLY_WEB_PLUGIN), QStringLiteral(WICKLY_APP_VERSION));
    ASSERT_TRUE(plugin) << plugin.error().toStdString();
    source = std::make_unique<StatePageSource>(*state);
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    layout->setContentsMargins(0, 0, 0, 0);
    const Result<QWidget*, QString> view = (*plugin)->makeView(*source);
    ASSERT_TRUE(view) << view.error().toStdString();
    layout->addWidget(*view);
    top.resize(600, 400);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));

    ASSERT_TRUE(runUntil([&] { return !desktop->opened.empty(); }));
    EXPECT_EQ(desktop->opened, std::vector{peer.base()});
    auto* shown = (*view)->findChild<QWebEngineView*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(runUntil([&] { return shown->page()->title() == "ready"; }));
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->window(), &top);
    EXPECT_EQ(shown->size(), top.size());
}

// A plugin of another version, or a file that is not the plugin, is refused with the reason.
TEST(WebViewLoaderTest, RefusesAPluginOfAnotherVersionOrNone) {
    const Result<WebViewPlugin*, QString> older =
        WebViewLoader::loadFile(QStringLiteral(WICKLY_WEB_PLUGIN), QStringLiteral("0.0.1"));
    ASSERT_FALSE(older);
    EXPECT_TRUE(older.error().contains(QStringLiteral("version " WICKLY_APP_VERSION)))
        << older.error().toStdString();
    EXPECT_TRUE(older.error().contains(QStringLiteral("version 0.0.1"))) << older.error().toStdString();

    QTemporaryDir folder;
    QFile notAPlugin(folder.filePath(QStringLiteral("wickly-web.so")));
    ASSERT_TRUE(notAPlugin.open(QIODevice::WriteOnly));
    notAPlugin.write("not a library");
    notAPlugin.close();
    EXPECT_FALSE(WebViewLoader::loadFile(notAPlugin.fileName(), QStringLiteral(WICKLY_APP_VERSION)));
}
