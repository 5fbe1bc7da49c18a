#pragma once

#include <QString>
#include <QUrl>

// Where the device token may go. It speaks for the user's account, so it travels only over
// https, or in plain http to this computer itself (a development server).

// "localhost" in any letter case, an IPv4 address in 127.0.0.0/8, or ::1.
bool isLoopbackHost(const QString& host);

// An https URL with a host, or an http URL whose host is a loopback host.
bool keepsTokenPrivate(const QUrl& url);

// Same scheme, host and port (an absent port counts as the scheme's default).
bool isSameOrigin(const QUrl& one, const QUrl& other);
