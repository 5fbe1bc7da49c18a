#include "WebPage.h"

#include "BridgeInbox.h"
#include "app/window/PageSource.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

// The DOM event a post becomes between the page's world and Wickly's isolated one.
const QString postEvent = QStringLiteral("quillomac-post");

// In the page's world: the message handler, and nothing else. What it uses is captured
// before the page's scripts run, so that they cannot bend it.
const QString handlerScript = QStringLiteral(R"JS(
(() => {
    const dispatch = EventTarget.prototype.dispatchEvent;
    const Post = CustomEvent;
    const page = document;
    const handler = Object.freeze({
        postMessage(body) { dispatch.call(page, new Post("%1", { detail: body })); }
    });
    const webkit = Object.freeze({ messageHandlers: Object.freeze({ %2: handler }) });
    Object.defineProperty(window, "webkit", { value: webkit });
})();
)JS");

// In Wickly's isolated world, after qwebchannel.js: hands each post to the inbox, keeping the
// ones posted before the channel is up.
const QString relayScript = QStringLiteral(R"JS(
(() => {
    const waiting = [];
    let inbox = null;
    document.addEventListener("%1", (event) => {
        if (inbox) inbox.post(event.detail); else waiting.push(event.detail);
    });
    new QWebChannel(qt.webChannelTransport, (channel) => {
        inbox = channel.objects.inbox;
        for (const body of waiting.splice(0)) inbox.post(body);
    });
})();
)JS");

QWebEngineScript mainFrameScript(const QString& name, const QString& source, quint32 world) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setWorldId(world);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    return script;
}

// One line in the log for what a page asked and did not get: the scheme and the host only,
// since a URL's path and query may carry a code.
void logDropped(const char* what, const QUrl& url) {
    qWarning("wickly: %s to %s:%s was dropped", what, qUtf8Printable(url.scheme()),
             qUtf8Printable(url.host().isEmpty() ? QString() : QStringLiteral("//") + url.host()));
}

QString webChannelLibrary() {
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(library.readAll());
}

}  // namespace

WebPage::WebPage(PageSource& source, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent),
      source_(source),
      inbox_(new BridgeInbox([this](const QVariant& body) { source_.received(url(), body); }, this)) {
    injectBridge();
    // Every widget event passes here first, so the user's clicks and keys in this page's view
    // are seen whatever widget of the engine's takes them.
    QCoreApplication::instance()->installEventFilter(this);
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // Never a second web view: a new window the user asked for goes to the browser, and one
        // a script asked for by itself goes nowhere.
        const QUrl& url = request.requestedUrl();
        if (request.isUserInitiated() && opensInBrowser(url)) {
            source_.openInBrowser(url);
        } else if (!url.isEmpty()) {
            logDropped(request.isUserInitiated() ? "a new window" : "a new window no one clicked for", url);
        }
    });
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok) source_.loaded(url());
    });
}

WebPage::~WebPage() = default;

void WebPage::injectBridge() {
    channel_.registerObject(QStringLiteral("inbox"), inbox_);
    setWebChannel(&channel_, QWebEngineScript::ApplicationWorld);
    scripts().insert(mainFrameScript(QStringLiteral("quilloMac handler"),
                                     handlerScript.arg(postEvent, PageSource::handlerName),
                                     QWebEngineScript::MainWorld));
    scripts().insert(mainFrameScript(QStringLiteral("quilloMac relay"),
                                     webChannelLibrary() + relayScript.arg(postEvent),
                                     QWebEngineScript::ApplicationWorld));
}

bool WebPage::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease || type == QEvent::KeyPress) {
        const auto* widget = qobject_cast<const QWidget*>(watched);
        const QWebEngineView* view = QWebEngineView::forPage(this);
        if (widget && view && (widget == view || view->isAncestorOf(widget)))
            userActivation_ = QDeadlineTimer(userActivationLife);
    }
    return QWebEnginePage::eventFilter(watched, event);
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // The engine calls a script's `location = …` a link too: only a link the user has just
    // clicked or keyed counts, once.
    const bool clicked = type == NavigationTypeLinkClicked && !userActivation_.hasExpired();
    switch (source_.navigation(url, isMainFrame, clicked)) {
        case NavigationDecision::allow:
            return true;
        case NavigationDecision::openInBrowser:
            userActivation_ = QDeadlineTimer();
            source_.openInBrowser(url);
            return false;
        case NavigationDecision::cancel:
            if (!url.isEmpty()) logDropped(isMainFrame ? "a navigation" : "a frame's navigation", url);
            return false;
    }
    return false;
}
