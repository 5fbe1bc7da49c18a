#pragma once

#include <QJsonObject>
#include <QString>

// The HTML this stand-in serves: the main window's pages under /mac/ (each with the buttons
// that post the bridge messages to Wickly), the signed-out page, a problem page, and the
// live dashboard of the queue.
struct Pages {
    // `page` is "today", "setup" or "settings".
    static QString macPage(const QString& page, const QJsonObject& device, const QJsonObject& menu,
                           const QJsonObject& look);
    static QString signedOut();
    static QString problem(const QString& sentence);
    // `state` is the dev API's state read.
    static QString dashboard(const QJsonObject& state);
};
