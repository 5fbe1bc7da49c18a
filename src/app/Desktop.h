#pragma once

#include "api/LookChoice.h"

#include <QUrl>

// What the application asks of the desktop around it.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Opens `url` where it belongs: the user's browser, or the scheme's own handler. False when
    // nothing could take it.
    virtual bool openURL(const QUrl& url) = 0;
    // Light or dark for the whole application; automatic follows the system.
    virtual void setAppearance(LookChoice::Mode appearance) = 0;
    // Ends the application.
    virtual void quit() = 0;
};
