#include "WebPage.h"

#include "BridgeInbox.h"
#include "app/window/PageSource.h"

#include <QFile>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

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
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // Never a second web view: the link goes to the browser.
        if (!request.requestedUrl().isEmpty()) source_.openInBrowser(request.requestedUrl());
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

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    switch (source_.navigation(url, isMainFrame)) {
        case NavigationDecision::allow:
            return true;
        case NavigationDecision::openInBrowser:
            source_.openInBrowser(url);
            return false;
        case NavigationDecision::cancel:
            return false;
    }
    return false;
}
