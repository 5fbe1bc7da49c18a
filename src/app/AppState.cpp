/*
 * Joins sign-in, the Agent's events and the window's page loads into one state, and emits
 * changed() so that the screens read it again. start() has to come after make(), because the
 * callbacks it hands out rest on weak_from_this(), which is empty until a shared_ptr owns the
 * object. A browser callback ends in a new client and a new Agent; that Agent's events come back
 * through handle(), and its check-in supplies the code from which loadWindow() builds a page's
 * address. Coroutines here that use members after a wait hold keepAlive until they end.
 */
#include "AppState.h"

#include "LookStorage.h"
#include "app/window/ResumePage.h"

#include <QUuid>

namespace {

// Query characters that stay as they are in the hand-off's values. "&" and "+" are escaped:
// a page's own query must arrive whole, and form decoding reads "+" as a space.
const QByteArray keptInQuery = QByteArrayLiteral("!$'()*,;=:@/?");

// signOut() starts this without awaiting it. The parameter is copied into the coroutine's frame,
// so the store outlives the caller; a coroutine lambda's captures would live in the lambda object
// instead and could be gone at the first resume.
QCoro::Task<void> forgetToken(std::shared_ptr<TokenStore> tokens) {
    co_await tokens->remove();
}

QCoro::Task<void> checkNowWith(std::shared_ptr<Agent> agent) {
    co_await agent->checkNow();
}

QCoro::Task<Result<void, StayAwakeError>> stayAwakeWith(std::shared_ptr<StayAwakeGate> gate) {
    co_return co_await gate->run();
}

QCoro::Task<void> openMessagesWith(std::shared_ptr<MessagesOpener> opener) {
    co_await opener->open();
}

// An event that comes after the state is gone is dropped.
QCoro::Task<void> deliver(std::weak_ptr<AppState> weak, AgentEvent event) {
    if (auto state = weak.lock()) state->handle(event);
    co_return;
}

// A state that no longer exists has nothing to wait for, so the answer is true and the relaunch
// isn't held up.
QCoro::Task<bool> stateReadyToRelaunch(std::weak_ptr<AppState> weak) {
    const auto state = weak.lock();
    if (!state) co_return true;
    co_return co_await state->readyToRelaunch();
}

}  // namespace

QCoro::Task<std::shared_ptr<AppState>> AppState::make(QUrl base, AppPlatform platform) {
    std::optional<QString> token = co_await platform.tokens->read();
    // The constructor is private, which rules out make_shared.
    co_return std::shared_ptr<AppState>(new AppState(std::move(base), std::move(platform), std::move(token)));
}

// The initialisers after platform_ read the member, since the parameter has been moved from by
// then. This relies on platform_ being declared before loginItemSync_ and stayAwakeGate_ in the
// class.
AppState::AppState(QUrl base, AppPlatform platform, std::optional<QString> token)
    : base_(std::move(base)),
      platform_(std::move(platform)),
      loginItemSync_(std::make_shared<LoginItemSync>(platform_.defaults, platform_.loginItem)),
      stayAwakeGate_(std::make_shared<StayAwakeGate>(platform_.scripts)) {
    look_ = loadLook(*platform_.defaults);
    if (token) {
        signedIn_ = true;
        client_ = makeClient(std::move(token));
    }
}

AppState::~AppState() {
    if (agent_) agent_->stop();
}

std::shared_ptr<const APIClient> AppState::makeClient(std::optional<QString> token) const {
    return std::make_shared<APIClient>(base_, std::move(token), platform_.makeTransport(base_));
}

void AppState::start(bool launchedAsLoginItem) {
    applyLook();

    const std::weak_ptr<AppState> weak = weak_from_this();
    // The installer belongs to updates_, which this object owns, so a strong pointer in these
    // callbacks would form a cycle and keep the state alive for good.
    auto installer = std::make_shared<Installer>([weak] { return stateReadyToRelaunch(weak); },
                                                 [weak] {
                                                     if (auto state = weak.lock(); state && state->agent_)
                                                         state->agent_->letGo();
                                                 },
                                                 platform_.clock);
    updates_ = std::make_unique<Updates>(std::move(installer), platform_.makeUpdateFramework);
    updates_->start(platform_.information);

    // The Agent has to exist before a window is shown: loadWindow() without one reports that
    // Quillo can't be reached.
    if (signedIn_) startAgent();
    applyLoginItemRule();

    const auto resume = ResumePage::load(*platform_.defaults);
    const Instant now = platform_.clock->now();
    // Signed out, the window opens even at a login launch, as that is where the user can sign in.
    if (!signedIn_) {
        showWindow(todayPage);
        return;
    }
    // A page saved at 10:00:00 is still opened at 10:14:59 but not at 10:15:00, when the full 900
    // seconds have passed. A time in the future, as after the clock was set back, doesn't count. A
    // fresh page opens the window at a login launch too.
    if (resume && resume->at <= now && now - resume->at < resumeFreshness) {
        showWindow(resume->page);
    } else if (!launchedAsLoginItem) {
        showWindow(todayPage);
    }
}

void AppState::startAgent() {
    if (!client_) return;
    retireAgent();
    messagesRetryAt_.reset();
    agent_ = platform_.makeAgent(client_);
    const std::weak_ptr<AppState> weak = weak_from_this();
    // Events are connected before the Agent starts, so that its first one already has a receiver.
    agent_->setEvents([weak](AgentEvent event) { return deliver(weak, std::move(event)); });
    agent_->start();
}

void AppState::retireAgent() {
    if (!agent_) return;
    agent_->stop();
    // Clearing agent_ is what makes handle() ignore later events that name this Agent as their
    // source, while finishing_ keeps it alive.
    finishing_.add(std::exchange(agent_, nullptr));
}

QCoro::Task<void> AppState::quit() {
    const auto keepAlive = shared_from_this();
    if (quitting_) co_return;
    quitting_ = true;
    retireAgent();
    emit changed();
    const std::shared_ptr<AgentClock> clock = platform_.clock;
    // The result isn't looked at: the application closes even when the wait ran out. A second
    // quit() meanwhile returns at once because quitting_ is set.
    co_await finishing_.finished(clock);
    platform_.desktop->quit();
}

QCoro::Task<bool> AppState::readyToRelaunch() {
    const auto keepAlive = shared_from_this();
    const std::shared_ptr<AgentClock> clock = platform_.clock;
    const bool finished = co_await finishing_.finished(clock);
    if (!finished) co_return false;
    // Read after the wait, since a sign-in or sign-out during it may have replaced the Agent.
    const auto agent = agent_;
    if (!agent) co_return true;
    co_return co_await agent->readyToRelaunch();
}

void AppState::relaunchQuietly(std::function<bool()> stillWanted) {
    if (!updates_ || !signedIn_ || quitting_ || !platform_.relaunchQuietly) return;
    const std::weak_ptr<AppState> weak = weak_from_this();
    // The conditions are asked again when the relaunch is due, because the user may have signed
    // out or quit while it waited; any of them failing then calls it off.
    updates_->installer().relaunchWhenReady([weak, stillWanted = std::move(stillWanted)] {
        const auto state = weak.lock();
        if (!state || !state->signedIn_ || state->quitting_ || !stillWanted()) return false;
        return state->platform_.relaunchQuietly();
    });
}

void AppState::applyLoginItemRule() {
    loginItemSync_->apply(signedIn_);
}

void AppState::handle(const AgentEvent& event) {
    // Only the current Agent speaks for this sign-in: a stopped one may still be finishing.
    if (event.source && event.source != agent_.get()) return;
    switch (event.kind) {
        case AgentEvent::Kind::answered:
            if (!event.answer) return;
            answer_ = event.answer;
            unreachable_ = false;
            // Quillo is reached again: a window showing why it has no page tries again.
            if (windowProblem_ && !windowLoad_ && platform_.window->isVisibleOrMiniaturised()) retryWindow();
            // An answer without an appearance leaves the look as it is, and an unchanged one isn't
            // written to the defaults again.
            if (answer_->appearance && *answer_->appearance != look_) {
                look_ = *answer_->appearance;
                saveLook(*platform_.defaults, look_);
                applyLook();
            }
            emit changed();
            return;
        case AgentEvent::Kind::signedOut:
            signOut();
            return;
        case AgentEvent::Kind::unreachable:
            unreachable_ = true;
            emit changed();
            return;
        case AgentEvent::Kind::records:
            // An event without a problem clears the one shown before.
            recordsProblem_ = event.recordsProblem;
            emit changed();
            return;
        case AgentEvent::Kind::messagesWaiting:
            messagesRetryAt_ = event.messagesRetryAt;
            emit changed();
            return;
    }
}

MenuStatus AppState::menuStatus() const {
    return MenuStatus::of(signedIn_, unreachable_, answer_, finishingSend(), recordsProblem_,
                          messagesRetryAt_);
}

QCoro::Task<void> AppState::signIn() {
    const auto keepAlive = shared_from_this();
    const QString name = co_await platform_.macName();
    // Pairing runs on a client without a token, as there is none yet.
    client_ = makeClient(std::nullopt);
    pairing_ = std::make_shared<Pairing>(client_, name, platform_.tokens);
    signInPage_ = pairing_->browserURL();
    openSignInPage();
}

void AppState::openSignInPageAgain() {
    // With no pairing under way there is no page to show again, so a new sign-in starts with a new
    // code.
    if (!waitingForBrowser()) {
        signIn();
        return;
    }
    openSignInPage();
}

void AppState::openSignInPage() {
    signInProblem_.reset();
    if (!platform_.desktop->openURL(signInPage_)) signInProblem_ = browserDidNotOpen;
    emit changed();
}

QCoro::Task<void> AppState::handleCallback(QUrl url) {
    const auto keepAlive = shared_from_this();
    if (!pairing_) {
        signInProblem_ = codeExpired;
        emit changed();
        showWindow(todayPage);
        co_return;
    }
    // This copy keeps the pairing alive through the wait, during which signIn() may put another in
    // pairing_. Only the pairing that finished is cleared below, not its successor.
    const auto pairing = pairing_;
    const auto finished = co_await pairing->finish(std::move(url));
    if (finished) {
        if (pairing_ == pairing) pairing_.reset();
        // The token is read back from the store, so a sign-in counts only if the token was really
        // kept.
        auto token = co_await platform_.tokens->read();
        if (!token) {
            signInProblem_ = keychainRefused;
            emit changed();
            showWindow(todayPage);
            co_return;
        }
        client_ = makeClient(std::move(token));
        // client_ and signedIn_ come first: startAgent() does nothing without a client, and
        // showWindow() loads no page while signed out.
        signedIn_ = true;
        emit changed();
        startAgent();
        applyLoginItemRule();
        showWindow(setupPage);
        co_return;
    }

    const Pairing::Error& error = finished.error();
    if (const auto* failure = std::get_if<Pairing::Failure>(&error)) {
        if (*failure == Pairing::Failure::notACallback) co_return;  // not meant for pairing at all
        signInProblem_ = codeExpired;
    } else if (const auto* apiError = std::get_if<APIError>(&error)) {
        // Status 0 means no usable HTTP answer came, so the general sentence is shown; with any
        // other status the user reads the error's own message.
        signInProblem_ = apiError->status == 0 ? cantReach : apiError->message;
    } else {
        signInProblem_ = keychainRefused;
    }
    emit changed();
    showWindow(todayPage);
}

void AppState::signOut() {
    // The token is dead: no request may carry it, also not one of an Agent still finishing.
    if (client_ && signedIn_) client_->revoke();
    // With agent_ cleared, a loadWindow() still waiting finds a different Agent and drops its
    // code.
    retireAgent();
    forgetToken(platform_.tokens);
    client_.reset();
    signedIn_ = false;
    applyLoginItemRule();
    answer_.reset();
    recordsProblem_.reset();
    messagesRetryAt_.reset();
    windowLoad_.reset();
    windowProblem_.reset();
    emit changed();
    showWindow(todayPage);
}

void AppState::showWindow(const QString& page) {
    if (!platform_.window->hasWindow()) platform_.window->createWindow(*this);
    platform_.window->bringForward();
    // The window comes forward before its page is ready; the load runs on by itself and announces
    // its result through changed().
    if (signedIn_) loadWindow(page);
}

void AppState::showOrFocusWindow() {
    if (platform_.window->hasWindow() && platform_.window->isVisibleOrMiniaturised()) {
        platform_.window->bringForward();
        return;
    }
    showWindow(todayPage);
}

QCoro::Task<void> AppState::loadWindow(QString page) {
    const auto keepAlive = shared_from_this();
    const auto agent = agent_;
    if (!agent) {
        if (signedIn_) setWindowProblem(cantReach);
        co_return;
    }
    auto database = co_await agent->openDatabase();
    const auto answer = co_await agent->checkInForWindowCode(std::move(database));
    // Signed out or signed in anew meanwhile: this code belongs to a session that is over.
    if (agent != agent_) co_return;
    if (!answer || !answer->windowCode) {
        if (signedIn_) setWindowProblem(cantReach);
        co_return;
    }
    windowProblem_.reset();
    // The new id tells this load from an earlier one of the same page.
    windowLoad_ = WindowLoad{QUuid::createUuid(), windowURL(base_, *answer->windowCode, page)};
    emit changed();
}

// For the page /mac/today?a=1&b=2 the query ends in next=/mac/today?a=1%26b=2, so b stays part of
// the page's address and doesn't become a parameter of the hand-off.
QUrl AppState::windowURL(const QUrl& base, const QString& code, const QString& page) {
    QUrl url = APIClient::endpoint(base, QStringLiteral("/mac/open"));
    const QByteArray query = "code=" + QUrl::toPercentEncoding(code, keptInQuery) +
                             "&next=" + QUrl::toPercentEncoding(page, keptInQuery);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

void AppState::setWindowProblem(std::optional<QString> problem) {
    windowProblem_ = std::move(problem);
    emit changed();
}

void AppState::retryWindow() {
    // After a try at second 100, a call at 159 is ignored and one at 160 goes through. The
    // monotonic clock keeps this right when the wall clock is changed.
    if (lastWindowRetry_ && platform_.clock->monotonic() - *lastWindowRetry_ < retryThrottle) return;
    tryWindowAgain();
}

void AppState::tryWindowAgain() {
    if (!signedIn_) return;
    // The user's own tries are stamped as well, so an automatic one doesn't follow right behind.
    lastWindowRetry_ = platform_.clock->monotonic();
    loadWindow(todayPage);
}

QCoro::Task<void> AppState::pause(std::shared_ptr<const APIClient> client, PauseFor until) {
    const auto keepAlive = shared_from_this();
    const std::optional<PauseFor> request = until;
    const auto paused = co_await client->pause(request);
    if (paused) {
        // Checking in at once brings the paused state to the screens without waiting for the next
        // tick.
        if (const auto agent = agent_) co_await agent->checkNow();
        co_return;
    }
    // 401 means the server no longer accepts the token. Other failures leave the sign-in alone and
    // show as unreachable until the next answer.
    if (paused.error().status == 401) {
        signOut();
    } else {
        unreachable_ = true;
        emit changed();
    }
}

void AppState::applyLook() {
    platform_.desktop->setAppearance(look_.appearance);
}

// The actions reach the state weakly, so a window that holds them doesn't keep it alive; the gate,
// opener and desktop are shared and work without it.
WindowBridge::Actions AppState::makeBridge() {
    const std::weak_ptr<AppState> weak = weak_from_this();
    const auto gate = stayAwakeGate_;
    const auto opener = platform_.messagesOpener;
    const auto desktop = platform_.desktop;
    return WindowBridge::Actions{
        .stayAwake = [gate] { return stayAwakeWith(gate); },
        .checkAgain =
            [weak] {
                if (auto state = weak.lock(); state && state->agent_) checkNowWith(state->agent_);
            },
        .openURL = [desktop](const QUrl& url) { desktop->openURL(url); },
        .openMessages = [opener] { openMessagesWith(opener); },
        .openBrowser =
            [weak] {
                if (auto state = weak.lock()) state->openBrowser();
            },
        .leavingFor =
            [weak](const QUrl& url) {
                const auto state = weak.lock();
                if (!state) return;
                // Not every address yields a page to resume; one that does is saved with the
                // current time, which start() measures its age from.
                if (const auto page = ResumePage::make(url, state->platform_.clock->now()))
                    page->save(*state->platform_.defaults);
            },
    };
}
