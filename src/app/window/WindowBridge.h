#pragma once

#include "async/Result.h"
#include "messages/StayAwake.h"

#include <QCoroTask>
#include <QUrl>
#include <QVariant>
#include <functional>

// The native actions the main window's Quillo pages may ask for, by posting a text to the
// "quilloMac" message handler (PageSource::handlerName). Only the main frame of a page on the server's own
// host is heard.
class WindowBridge {
public:
    struct Actions {
        std::function<QCoro::Task<Result<void, StayAwakeError>>()> stayAwake;
        std::function<void()> checkAgain;
        std::function<void(const QUrl&)> openURL;
        std::function<void()> openMessages;
        std::function<void()> openBrowser;
        std::function<void(const QUrl&)> leavingFor;
    };

    WindowBridge(QUrl base, Actions actions);

    // One posted message: `frameURL` is the URL of the frame that posted it, as the web view
    // knows it, never as the page says. Bodies other than the known texts are ignored.
    void receive(bool fromMainFrame, const QUrl& frameURL, const QVariant& body) const;

    // Where the Full Disk Access list is in the system's settings.
    static const QUrl& fullDiskAccessSettings();

private:
    QUrl base_;
    Actions actions_;
};
