/*
 * Feeds page messages to WindowBridge::receive and page addresses to navigationDecision, and
 * checks what each one lets through. The bridge acts only through callbacks, which RecordedActions
 * replaces with ones that append to a list, so both the choice of actions and their order can be
 * compared. No event loop runs: each bridge is a temporary, and the list is read right after
 * receive returns, so the actions must have run by then.
 */
#include "app/window/NavigationDecision.h"
#include "app/window/WindowBridge.h"

#include <gtest/gtest.h>
#include <QJsonObject>

namespace {

const QUrl base("https://app.quillo.com");
// The query matters: leavingFor must be given the frame's whole address, step included, not just
// its path.
const QUrl page("https://app.quillo.com/mac/setup?step=fda");

// Bridge actions that write down what they were asked, in order.
struct RecordedActions {
    QStringList done;
    bool stayAwakeFails = false;

    // The callbacks capture this, so the recorder must outlive the bridge and stay where it is
    // while the bridge can still call them.
    WindowBridge::Actions actions() {
        return {
            .stayAwake = [this]() -> QCoro::Task<Result<void, StayAwakeError>> {
                // Recorded before the outcome is chosen, so a failed attempt shows up in the list
                // as well.
                done.append("stayAwake");
                if (stayAwakeFails) co_return std::unexpected(StayAwakeError{-128, "User canceled."});
                // Nothing in this coroutine awaits, so it finishes within the call and checkAgain
                // can follow before receive returns.
                co_return std::expected<void, StayAwakeError>{};
            },
            .checkAgain = [this] { done.append("checkAgain"); },
            .openURL = [this](const QUrl& url) { done.append("openURL " + url.toString()); },
            .openMessages = [this] { done.append("openMessages"); },
            .openBrowser = [this] { done.append("openBrowser"); },
            .leavingFor = [this](const QUrl& url) { done.append("leavingFor " + url.toString()); },
        };
    }
};

// Texts are matched exactly, so other letter case, an unknown word or an empty text runs nothing.
// Two entries also fix an order: the check follows the stay-awake fix, and leavingFor is told the
// current page before System Settings is opened.
TEST(WindowBridge, EachTextRunsItsActions) {
    const QString settings =
        "openURL x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
    const std::pair<QString, QStringList> cases[] = {
        {"stay-awake", {"stayAwake", "checkAgain"}},
        {"check-again", {"checkAgain"}},
        {"open-full-disk-access", {"leavingFor " + page.toString(), settings}},
        {"open-messages", {"openMessages"}},
        {"open-browser", {"openBrowser"}},
        {"Stay-Awake", {}},
        {"quit", {}},
        {"", {}},
    };
    for (const auto& [message, expected] : cases) {
        // A fresh recorder for each row keeps one row's actions out of the next row's list.
        RecordedActions recorded;
        WindowBridge(base, recorded.actions()).receive(true, page, message);
        EXPECT_EQ(recorded.done, expected) << message.toStdString();
    }
}

// The list is the same as after a successful fix: the error stops neither the bridge nor the check
// that follows.
TEST(WindowBridge, AFailedFixIsDroppedAndTheCheckStillRuns) {
    RecordedActions recorded;
    recorded.stayAwakeFails = true;
    WindowBridge(base, recorded.actions()).receive(true, page, QStringLiteral("stay-awake"));
    EXPECT_EQ(recorded.done, (QStringList{"stayAwake", "checkAgain"}));
}

// Only the host is compared, without regard to letter case; scheme and port may differ, but a
// subdomain doesn't count. Two empty hosts don't match either, so a file base hears nothing even
// from its own folder. The body must already be a string: a number, or a map or list holding the
// right text, is ignored rather than converted.
TEST(WindowBridge, OnlyTextsFromTheMainFrameOfTheServersHostAreHeard) {
    struct Case {
        const char* name;
        QUrl base;
        bool mainFrame;
        QUrl frame;
        QVariant body;
        bool heard;
    };
    const Case cases[] = {
        {"main frame", base, true, page, "check-again", true},
        {"host in other letters, other scheme and port", base, true, QUrl("http://APP.quillo.com:8080/x"),
         "check-again", true},
        {"embedded frame", base, false, page, "check-again", false},
        {"another host", base, true, QUrl("https://evil.example/mac/today"), "check-again", false},
        {"a subdomain", base, true, QUrl("https://x.app.quillo.com/mac/today"), "check-again", false},
        {"no frame URL", base, true, QUrl(), "check-again", false},
        {"a base without host", QUrl("file:///srv/quillo"), true, QUrl("file:///srv/quillo/mac"),
         "check-again", false},
        {"a number", base, true, page, 7, false},
        {"an object", base, true, page, QVariantMap{{"message", "check-again"}}, false},
        {"a list", base, true, page, QVariantList{"check-again"}, false},
        {"nothing", base, true, page, QVariant(), false},
    };
    for (const Case& c : cases) {
        RecordedActions recorded;
        WindowBridge(c.base, recorded.actions()).receive(c.mainFrame, c.frame, c.body);
        // The text check-again runs exactly one action, so a heard message leaves one entry and a
        // refused one leaves none.
        EXPECT_EQ(recorded.done.size(), c.heard ? 1 : 0) << c.name;
    }
}

// Staying in the window takes the base's scheme, host and port, plus the path /mac itself or
// something below it, so /macintosh is outside. This is stricter than the bridge's check, which
// looks at the host alone. Outside those pages, a click opens the browser only for http or https
// with a host.
TEST(NavigationDecision, MacPagesStayClickedWebLinksGoOutTheRestIsDropped) {
    using enum NavigationDecision;
    struct Case {
        const char* url;
        bool mainFrame;
        // The click decides between openInBrowser and cancel for a web address elsewhere; pages
        // under /mac are allowed either way.
        bool clicked;
        NavigationDecision decision;
    };
    // The same address can end differently by frame: data:text/html is cancelled in the main
    // frame, even when clicked, but allowed in an embedded one that loads it unclicked.
    const Case cases[] = {
        {"https://app.quillo.com/mac/settings", true, false, allow},
        {"https://app.quillo.com/mac", true, true, allow},
        {"https://app.quillo.com/mac/open?code=W1&next=/mac/today", true, false, allow},
        {"about:blank", true, false, allow},
        {"https://app.quillo.com/settings/billing", true, true, openInBrowser},
        {"https://app.quillo.com/macintosh", true, true, openInBrowser},
        {"https://other.example/mac/today", true, true, openInBrowser},
        {"http://app.quillo.com/mac/today", true, true, openInBrowser},
        {"https://app.quillo.com:8443/mac/today", true, true, openInBrowser},
        // A script's own navigation off the server's pages opens nothing.
        {"https://other.example/mac/today", true, false, cancel},
        {"https://app.quillo.com/settings/billing", true, false, cancel},
        // Schemes whose handlers are other programs, clicked or not.
        {"smb://attacker/share", true, false, cancel},
        {"smb://attacker/share", true, true, cancel},
        {"vnc://attacker", true, true, cancel},
        {"file:///etc/passwd", true, true, cancel},
        {"mailto:ana@example.com", true, true, cancel},
        {"data:text/html,hello", true, true, cancel},
        {"https:no-host", true, true, cancel},
        // An embedded frame keeps its own documents, and goes nowhere else by itself.
        {"about:srcdoc", false, false, allow},
        {"data:text/html,hello", false, false, allow},
        {"blob:https://app.quillo.com/5b1f", false, false, allow},
        {"https://app.quillo.com/mac/help", false, false, allow},
        {"https://video.example/embed/1", false, true, openInBrowser},
        {"https://video.example/embed/1", false, false, cancel},
        {"http://video.example/embed/1", false, false, cancel},
        {"smb://attacker/share", false, false, cancel},
        {"smb://attacker/share", false, true, cancel},
        {"x-apple.systempreferences:com.apple.preference.security", false, true, cancel},
        {"", true, true, cancel},
        {"", false, false, cancel},
    };
    for (const Case& c : cases)
        EXPECT_EQ(navigationDecision(QUrl(c.url), c.mainFrame, c.clicked, base), c.decision)
            << c.url << " main frame " << c.mainFrame << " clicked " << c.clicked;
}

}  // namespace
