#include "StatePageSource.h"

#include "NavigationDecision.h"
#include "app/AppState.h"

StatePageSource::StatePageSource(AppState& state, QObject* parent)
    : PageSource(parent), state_(state), actions_(state.makeBridge()), bridge_(state.base(), actions_) {
    connect(&state_, &AppState::changed, this, &PageSource::changed);
}

const std::optional<WindowLoad>& StatePageSource::load() const {
    return state_.windowLoad();
}

const LookChoice& StatePageSource::look() const {
    return state_.look();
}

const QUrl& StatePageSource::base() const {
    return state_.base();
}

NavigationDecision StatePageSource::navigation(const QUrl& url, bool mainFrame, bool clicked) const {
    return navigationDecision(url, mainFrame, clicked, state_.base());
}

void StatePageSource::received(const QUrl& frameURL, const QVariant& body) {
    bridge_.receive(true, frameURL, body);
}

void StatePageSource::openInBrowser(const QUrl& url) {
    // Whatever the view asks, the opener gets only web addresses: other schemes' handlers are
    // other programs (file sharing, screen sharing) a page has no business starting.
    if (!opensInBrowser(url)) {
        qWarning("wickly: a page's link to %s: was not opened", qUtf8Printable(url.scheme()));
        return;
    }
    actions_.openURL(url);
}

void StatePageSource::loaded(const QUrl& url) {
    if (url.path() == signedOutPath) state_.retryWindow();
}
