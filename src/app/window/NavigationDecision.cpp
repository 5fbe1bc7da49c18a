#include "NavigationDecision.h"

#include "identity/ServerAddress.h"

NavigationDecision navigationDecision(const QUrl& url, bool mainFrame, const QUrl& base) {
    if (url.isEmpty()) return NavigationDecision::cancel;
    if (isOwnPage(url, base)) return NavigationDecision::allow;
    const QString scheme = url.scheme().toLower();
    if (!mainFrame && scheme != u"http" && scheme != u"https") return NavigationDecision::allow;
    return NavigationDecision::openInBrowser;
}
