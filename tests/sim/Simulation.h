#pragma once

#include "EventCounter.h"
#include "ProcessKeychain.h"
#include "SimRandom.h"
#include "SimTimeline.h"
#include "SimulatedMac.h"
#include "SimulationOptions.h"
#include "SimulationResult.h"

#include <QDate>
#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class SimulatedQuillo;
class SimulatedMessages;

// The deterministic simulation of Wickly on a Mac: the real AppState, Agents and send ledger
// on one thread and one manual clock, with Quillo's server and the Messages app modelled
// beside them. The world, every choice and every fault follow from the seed alone, so a run
// replays exactly. The promises are checked after every step and once the world has settled.
//
// Needs a QCoreApplication on this thread; nothing else may use its event loop meanwhile.
class Simulation {
public:
    static SimulationResult run(const SimulationOptions& options);

    explicit Simulation(const SimulationOptions& options);
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

private:
    struct Text {
        QString id;
        QString handle;
        QString words;
    };
    // A launch that has ended and must wind down within the next drain.
    struct Ending {
        std::shared_ptr<SimulatedMac> mac;
        std::weak_ptr<AppState> state;
        qint64 step = 0;
    };

    SimulationResult go();
    void setUpWorld();
    SimulatedMac::World worldFor(int launch);

    // The driver.
    void drain();
    std::optional<Instant> nextMoment() const;
    void moveTo(Instant moment);
    void afterStep();

    // What happens to the world and to Wickly.
    void queueTexts();
    void receiveMessage();
    void launch(bool asLoginItem);
    void endLaunch(const QString& why, std::chrono::milliseconds relaunchAfter);
    void crash();
    void quit();
    void offerUpdate();
    void signOutAndBackIn();
    void userPause();
    void serverHold();
    // The Mac's clock is set forward or back, or put right again.
    void stepMacClock();
    // The disk fills up for a while: no ledger write reaches it.
    void fillDisk();
    void openedInBrowser(int launch, const QUrl& url);
    void signInIfSignedOut();
    void settle();
    void checkSettled();
    // Schedules `event` again and again, a random time apart (mean `every`), while faults last.
    void repeat(std::chrono::minutes every, void (Simulation::*event)());

    // The promises.
    void watchRequest(int launch, const QString& path, const std::optional<QString>& token);
    void watchAnswer(int launch, const std::optional<QString>& token, int status);
    void watchScript(int launch, const QString& source);
    void watchKeychain(const std::optional<QString>& before, const std::optional<QString>& after);
    void checkNewRows();
    // No text whose hand-over Messages accepted or timed out is handed over again.
    void checkHandOvers();
    void checkOutcomes();
    void violation(const QString& what);
    void note(const QString& what);
    QString at() const;

    SimulationOptions options_;
    SimulationResult result_;
    SimRandom random_;
    SimTimeline timeline_;
    std::unique_ptr<SimulatedQuillo> quillo_;
    std::unique_ptr<SimulatedMessages> messages_;
    std::unique_ptr<EventCounter> eventCounter_;
    qint64 eventsSeen_ = 0;
    const Instant start_;
    QUrl base_;
    QString ledgerPath_;
    QString settingsPath_;
    ProcessKeychain::Item keychain_ = std::make_shared<std::optional<QString>>();

    std::vector<QString> handles_;
    std::map<QString, Text> texts_;  // by words: the newest text with them
    QString region_ = QStringLiteral("US");
    std::map<QString, QString> lastWordsTo_;                   // by handle
    std::map<std::pair<QString, QString>, int> textsWithKey_;  // texts by handle and words
    qint64 paceSeconds_ = 0;
    qint64 dailyLimit_ = 0;
    qint64 dailyCapacity_ = 1;
    qint64 chatMessages_ = 0;

    std::shared_ptr<SimulatedMac> mac_;
    std::vector<Ending> ending_;
    int launches_ = 0;
    bool faulty_ = true;
    bool finished_ = false;
    bool cutPowerOnNextWrite_ = false;
    bool diskFull_ = false;
    std::shared_ptr<Instant::duration> macClockStep_ = std::make_shared<Instant::duration>();
    std::optional<Instant> settleStart_;
    std::optional<Instant> quitAskedAt_;
    std::optional<Instant> busySince_;
    std::optional<Instant> lastSignInAttempt_;

    std::set<QString> deadTokens_;                    // signed out for good
    std::map<int, std::set<QString>> refusedTokens_;  // answered 401 in that launch
    std::optional<Instant> lastSendStart_;
    // The Agent that began the last send (its launch, and its place among the launch's Agents),
    // and whether the Mac's clock was set since: a new Agent can tell the time since an earlier
    // Agent's send only by the wall clock.
    std::pair<int, std::size_t> lastSendAgent_;
    bool clockSetSinceSend_ = false;
    std::map<QDate, std::set<QString>> sentOnDay_;  // words handed to Messages, by the server's day
    std::map<std::pair<QString, QString>, int> rowsOfText_;
    std::size_t rowsChecked_ = 0;
    std::map<std::pair<QString, QString>, int>
        takenHandOvers_;  // hand-overs not refused, by handle and words
    std::size_t scriptsChecked_ = 0;
};
