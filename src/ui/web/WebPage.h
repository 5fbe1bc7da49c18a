#pragma once

#include <QDeadlineTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <chrono>

class BridgeInbox;
class PageSource;

// One of Quillo's pages in the main window: keeps the server's Mac pages in the window, sends
// the web links and new windows the user clicked for to the browser and drops the rest (see
// NavigationDecision); gives the main frame, and only it,
// `window.webkit.messageHandlers.quilloMac.postMessage(text)`; and asks for a fresh window
// code when the server says the window's session has ended.
//
// Which links the user clicked: the engine reports a script's `location = …` as a clicked
// link too, so a link counts only within a few seconds of a click or a key in this page's view,
// and only once. A new window counts when the engine marks it user-initiated.
//
// How a post travels: a script in the page's own world defines `window.webkit` and turns
// each post into a DOM event on the document. A second script, in an isolated world that the
// page's scripts cannot reach, hears the event and passes the body over the web channel to
// BridgeInbox; the channel's transport lives only in that isolated world. Both scripts are
// injected into the main frame only, so an embedded frame has no `window.webkit`, and one
// from another origin cannot reach its parent's. Which frame a post came from is therefore
// the main frame, and its host is checked in C++ against the page's current URL, never
// taken from the page. A frame of the same origin can still call `parent.webkit`; it is the
// server's own page and could run any script in its parent anyway, so that is let be.
class WebPage final : public QWebEnginePage {
    Q_OBJECT

public:
    WebPage(PageSource& source, QWebEngineProfile* profile, QObject* parent = nullptr);
    ~WebPage() override;

    // How long a click or a key in the view lets a link go to the browser: the engine's own
    // transient user activation lasts as long.
    static constexpr std::chrono::seconds userActivationLife{5};

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    void injectBridge();

    PageSource& source_;
    QWebChannel channel_;
    BridgeInbox* inbox_;
    // Set by the user's last click or key in the view; used up by the link it opens.
    QDeadlineTimer userActivation_;
};
