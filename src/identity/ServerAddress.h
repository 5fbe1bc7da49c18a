#pragma once

#include <QUrl>

class QSettings;

// The server origin this build talks to when nothing overrides it.
const QUrl& defaultServer();

// The base URL of every API path and page: the "QuilloServer" setting when it holds an https
// URL with a host, or an http URL to a loopback host (any path in it is kept as a prefix), else
// the default server. A plain-http setting for another host is refused with one line on
// standard error, since the device token would travel in clear.
QUrl serverBase(const QSettings& defaults);

// Whether `url` is one of the server's Mac pages: about: pages, and pages at "/mac" or under
// "/mac/" on the base's scheme, host and port.
bool isOwnPage(const QUrl& url, const QUrl& base);
