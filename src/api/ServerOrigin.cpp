/*
 * Judges URLs by their text alone, for the check before a request and the check on each redirect.
 */
#include "ServerOrigin.h"

#include <QHostAddress>

namespace {

int effectivePort(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

}  // namespace

bool isLoopbackHost(const QString& host) {
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) return true;
    // QHostAddress parses literal addresses and looks up no names, so another host name gives a
    // null address.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool keepsTokenPrivate(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && isLoopbackHost(url.host()));
}

bool isSameOrigin(const QUrl& one, const QUrl& other) {
    return one.scheme().compare(other.scheme(), Qt::CaseInsensitive) == 0 &&
           one.host().compare(other.host(), Qt::CaseInsensitive) == 0 &&
           effectivePort(one) == effectivePort(other);
}
