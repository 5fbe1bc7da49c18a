/*
 * Picks the base URL the client talks to and decides which pages count as the server's own. A
 * stored setting is checked step by step, and the first check it fails sends the caller to the
 * built-in default, so a usable base always keeps its scheme, host and path as stored.
 */
#include "ServerAddress.h"

#include "api/ServerOrigin.h"

#include <QSettings>
#include <cstdio>

const QUrl& defaultServer() {
    static const QUrl server(QStringLiteral(WICKLY_DEFAULT_SERVER), QUrl::StrictMode);
    return server;
}

QUrl serverBase(const QSettings& defaults) {
    const QVariant stored = defaults.value(QStringLiteral("QuilloServer"));
    if (stored.typeId() != QMetaType::QString) return defaultServer();
    const QUrl url(stored.toString().trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return defaultServer();
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http") return defaultServer();
    if (url.host().isEmpty()) return defaultServer();
    if (!keepsTokenPrivate(url)) {
        // Only scheme, host and port are printed, so a password or query in the setting stays out
        // of the log.
        const QString origin =
            url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                .toString();
        std::fprintf(stderr,
                     "wickly: QuilloServer %s refused: plain http is only for this computer; using %s\n",
                     qUtf8Printable(origin), qUtf8Printable(defaultServer().toString()));
        return defaultServer();
    }
    return url;
}

bool isOwnPage(const QUrl& url, const QUrl& base) {
    if (url.scheme() == u"about") return true;
    if (url.scheme().toLower() != base.scheme().toLower()) return false;
    if (url.host().toLower() != base.host().toLower()) return false;
    if (url.port() != base.port()) return false;
    const QString path = url.path();
    // The slash keeps neighbours out: "/mac/chat" passes, "/macro" does not.
    return path == u"/mac" || path.startsWith(u"/mac/");
}
