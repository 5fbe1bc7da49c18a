#pragma once

#include "NavigationDecision.h"
#include "WindowLoad.h"
#include "api/LookChoice.h"

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <optional>

// What the view of Quillo's pages follows and whom it tells what the pages did. The view lives
// in the web view plugin, which reaches the application only through these virtual functions.
// `changed` follows every change of the load or the look.
class PageSource : public QObject {
    Q_OBJECT

public:
    // The message handler the page posts to: `window.webkit.messageHandlers.quilloMac`.
    static inline const QString handlerName = QStringLiteral("quilloMac");

    using QObject::QObject;

    virtual const std::optional<WindowLoad>& load() const = 0;
    virtual const LookChoice& look() const = 0;
    // The server: its pages stay in the window, and only its main frames are heard.
    virtual const QUrl& base() const = 0;
    // What shows where a page draws nothing (0xRRGGBB); none: the window behind the view.
    virtual std::optional<quint32> background() const { return std::nullopt; }

    // What the window does with a navigation its page starts; `clicked`: the user has just
    // activated a link (the view says so, not the page).
    virtual NavigationDecision navigation(const QUrl& url, bool mainFrame, bool clicked) const = 0;
    // A post of the main frame whose URL, as the view knows it, is `frameURL`.
    virtual void received(const QUrl& frameURL, const QVariant& body) = 0;
    // A link or a new window the user clicked for and the window does not keep: the browser
    // opens it when it is an http or https URL, and nothing does otherwise.
    virtual void openInBrowser(const QUrl& url) = 0;
    // A page finished loading.
    virtual void loaded(const QUrl& url) = 0;

signals:
    void changed();
};
