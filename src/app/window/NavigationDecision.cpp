/*
 * Tests run in order and the first match decides, so the server's own pages are allowed before the
 * click is looked at.
 */
#include "NavigationDecision.h"

#include "identity/ServerAddress.h"

NavigationDecision navigationDecision(const QUrl& url, bool mainFrame, bool clicked, const QUrl& base) {
    if (url.isEmpty()) return NavigationDecision::cancel;
    if (isOwnPage(url, base)) return NavigationDecision::allow;
    const QString scheme = url.scheme().toLower();
    // A main frame bound for data: or blob: falls through and is cancelled, even when clicked.
    if (!mainFrame && (scheme == u"about" || scheme == u"data" || scheme == u"blob"))
        return NavigationDecision::allow;
    if (clicked && opensInBrowser(url)) return NavigationDecision::openInBrowser;
    return NavigationDecision::cancel;
}

bool opensInBrowser(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}
