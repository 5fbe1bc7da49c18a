#pragma once

#include "AppPlatform.h"
#include "FinishingAgents.h"
#include "LoginItemSync.h"
#include "MenuStatus.h"
#include "StayAwakeGate.h"
#include "agent/AgentEvent.h"
#include "api/APIClient.h"
#include "api/CheckInAnswer.h"
#include "api/LookChoice.h"
#include "api/PauseFor.h"
#include "app/window/WindowBridge.h"
#include "app/window/WindowLoad.h"
#include "identity/Pairing.h"

#include <QCoroTask>
#include <QObject>
#include <memory>
#include <optional>

// The one state the screens show and the user's side of the application runs on: sign-in
// and sign-out, the Agent and its events, the main window's pages, pause, the look, start-up
// and the update gate. It lives on the event-loop thread; whatever calls back into it from
// elsewhere holds it weakly.
class AppState : public QObject, public std::enable_shared_from_this<AppState> {
    Q_OBJECT

public:
    static inline const QString todayPage = QStringLiteral("/mac/today");
    static inline const QString setupPage = QStringLiteral("/mac/setup");
    static inline const QString cantReach = QStringLiteral("Wickly can't reach Quillo right now.");
    static inline const QString codeExpired =
        QStringLiteral("This connection code has expired or was already used. Start again from Wickly.");
    static inline const QString keychainRefused = QStringLiteral(
        "The keychain refused to keep this Mac's sign-in. Unlock your login keychain, allow "
        "Wickly if macOS asks, then sign in again.");
    static inline const QString browserDidNotOpen = QStringLiteral(
        "Wickly couldn't open your browser. Open the sign-in page again, or set a default "
        "browser first.");
    static constexpr std::chrono::seconds retryThrottle{60};
    static constexpr std::chrono::seconds resumeFreshness{900};

    // Reads the device token: signed in exactly when there is one.
    static QCoro::Task<std::shared_ptr<AppState>> make(QUrl base, AppPlatform platform);
    ~AppState() override;

    // Observed by the screens; `changed` follows every change.
    bool signedIn() const { return signedIn_; }
    const std::optional<CheckInAnswer>& answer() const { return answer_; }
    bool unreachable() const { return unreachable_; }
    // Why the Agent cannot keep its records, so that it does not send; none while it can.
    const std::optional<QString>& recordsProblem() const { return recordsProblem_; }
    // When the Agent tries a Messages that isn't answering again; none while it sends.
    const std::optional<Instant>& messagesRetryAt() const { return messagesRetryAt_; }
    // The panel's status line and dot for all of the above.
    MenuStatus menuStatus() const;
    const std::optional<WindowLoad>& windowLoad() const { return windowLoad_; }
    const std::optional<QString>& windowProblem() const { return windowProblem_; }
    const std::optional<QString>& signInProblem() const { return signInProblem_; }
    const LookChoice& look() const { return look_; }
    // Wickly is closing and waits for a text in hand to be finished.
    bool finishingSend() const { return quitting_ && finishing_.any(); }

    const QUrl& base() const { return base_; }
    std::shared_ptr<const APIClient> client() const { return client_; }
    const std::shared_ptr<Pairing>& pairing() const { return pairing_; }
    // Signing in waits for the browser to come back with its callback.
    bool waitingForBrowser() const { return pairing_ && pairing_->underway(); }
    const std::shared_ptr<Agent>& agent() const { return agent_; }
    Updates* updates() const { return updates_.get(); }

    void start(bool launchedAsLoginItem);
    QCoro::Task<void> signIn();
    // Opens the page of the sign-in under way again, with the same connect code.
    void openSignInPageAgain();
    QCoro::Task<void> handleCallback(QUrl url);
    void signOut();
    void handle(const AgentEvent& event);
    void showWindow(const QString& page);
    void showOrFocusWindow();
    QCoro::Task<void> loadWindow(QString page);
    // Tries the window's page again, at most once a minute: the automatic retries.
    void retryWindow();
    // The user's "Try again": at once, whenever the last retry was.
    void tryWindowAgain();
    QCoro::Task<void> pause(std::shared_ptr<const APIClient> client, PauseFor until);
    void applyLook();
    WindowBridge::Actions makeBridge();
    void openBrowser() { platform_.desktop->openURL(base_); }
    // Stops the Agent, waits (at most 45 seconds) until every Agent has finished the text in
    // hand, and closes the application. The road of the menu's quit and of SIGTERM and SIGINT.
    QCoro::Task<void> quit();
    // The update gate: true once every stopped Agent has finished (at most 45 seconds) and the
    // current one, if any, is between ticks, owes no reports and holds its ticks.
    QCoro::Task<bool> readyToRelaunch();
    // Starts Wickly afresh, without its window, through the update gate, so that a web engine
    // that once drew the window's pages gives its memory back: only while signed in (a signed-out
    // Wickly opens its window at start) and only if `stillWanted` holds once the Agent is ready.
    void relaunchQuietly(std::function<bool()> stillWanted);

    // The hand-off page that loads `page` with a one-time window code.
    static QUrl windowURL(const QUrl& base, const QString& code, const QString& page);

signals:
    void changed();

private:
    AppState(QUrl base, AppPlatform platform, std::optional<QString> token);

    std::shared_ptr<const APIClient> makeClient(std::optional<QString> token) const;
    void startAgent();
    // Stops the current Agent and keeps it until it has finished the text in hand.
    void retireAgent();
    void applyLoginItemRule();
    void openSignInPage();
    void setWindowProblem(std::optional<QString> problem);

    const QUrl base_;
    AppPlatform platform_;

    bool signedIn_ = false;
    std::optional<CheckInAnswer> answer_;
    bool unreachable_ = false;
    std::optional<QString> recordsProblem_;
    std::optional<Instant> messagesRetryAt_;
    std::optional<WindowLoad> windowLoad_;
    std::optional<QString> windowProblem_;
    std::optional<QString> signInProblem_;
    LookChoice look_;

    std::shared_ptr<const APIClient> client_;
    std::shared_ptr<Pairing> pairing_;
    QUrl signInPage_;
    std::shared_ptr<Agent> agent_;
    std::optional<AgentClock::Monotonic> lastWindowRetry_;
    std::unique_ptr<Updates> updates_;
    FinishingAgents finishing_;
    std::shared_ptr<LoginItemSync> loginItemSync_;
    // Shared by every window's bridge: one administrator prompt at a time for the process.
    std::shared_ptr<StayAwakeGate> stayAwakeGate_;
    bool quitting_ = false;
};
