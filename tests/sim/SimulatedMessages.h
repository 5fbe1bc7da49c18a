#pragma once

#include "SentScript.h"
#include "SimRandom.h"
#include "SimRow.h"
#include "SimScriptAnswer.h"
#include "SimTimeline.h"
#include "SimulatedMessagesOptions.h"
#include "agent/AgentClock.h"
#include "messages/ChatDatabaseError.h"
#include "messages/MessagesDatabase.h"
#include "messages/ScriptRunner.h"

#include <QSet>
#include <QString>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

class SimulatedMessagesDatabase;
struct ScriptCommand;

// The Messages app and its database, on the world's side of the simulation: it takes the
// scripts of every Wickly process, writes and changes rows on the world's timeline (whether
// or not the process that sent them still lives), and answers reads as the real database does.
// Every chance is drawn from its own random, in the order scripts, opens and reads arrive.
// It must outlive the timeline's events and the runners and views it hands out.
class SimulatedMessages {
public:
    SimulatedMessages(SimTimeline& timeline, SimRandom random, SimulatedMessagesOptions options);
    ~SimulatedMessages();
    SimulatedMessages(const SimulatedMessages&) = delete;
    SimulatedMessages& operator=(const SimulatedMessages&) = delete;

    void setFaultsOn(bool on) { faultsOn_ = on; }
    // Handles that never have iMessage: an iMessage send to them gives an error row (as the real app does).
    void setNoIMessage(const QString& handle) { noIMessage_.insert(handle); }
    // The Mac's region: how Messages keeps a national number it is given ("US" at first).
    void setRegion(QString region) { region_ = std::move(region); }
    // The number own rows go out from, none for an account without one. "+15550001234" at first.
    void setOwnNumber(std::optional<QString> number) { ownNumber_ = std::move(number); }
    // A message from `handle` arriving now.
    void receive(const QString& handle, const QString& words);
    // A message the user sends `handle` now from another device: an own row that went.
    void sendFromPhone(const QString& handle, const QString& words);

    // One Wickly process's osascript: its waits are on `processClock`; its scripts never overlap.
    std::shared_ptr<ScriptRunner> runner(std::shared_ptr<AgentClock> processClock);
    // What ChatDatabase::open answers now, and a view over the rows that answers as ChatDatabase does.
    std::expected<std::shared_ptr<MessagesDatabase>, ChatDatabaseError> open();

    const std::vector<SimRow>& rows() const;
    // Every send script that reached Messages (taken, refused or left hanging), in order.
    const std::vector<SentScript>& sentScripts() const { return sentScripts_; }
    // No row write or change is still to come.
    bool settled() const { return changesToCome_ == 0; }

private:
    friend class SimulatedScriptRunner;

    // What Messages does with a script arriving now, and how the script ends.
    SimScriptAnswer answer(const QString& source);
    SimScriptAnswer send(const ScriptCommand& command);
    // Messages took a send: its row comes later on the timeline (after `rowAfter` when given), or never.
    void take(const ScriptCommand& command, std::optional<std::chrono::milliseconds> rowAfter = std::nullopt);
    QString newGuid();
    // A message outside Wickly's sends: from `handle`, or to it from the user's other devices.
    void addConversationRow(const QString& handle, const QString& words, bool fromMe);
    // Runs `change` on the timeline after `delay`, counted until it has run.
    void later(std::chrono::milliseconds delay, std::function<void()> change);
    // Draws whether the database is locked for a while from now, and answers whether it is.
    bool lockedForRead();

    SimTimeline& timeline_;
    SimRandom random_;
    SimulatedMessagesOptions options_;
    bool faultsOn_ = false;
    QSet<QString> noIMessage_;
    std::optional<QString> ownNumber_ = QStringLiteral("+15550001234");
    QString region_ = QStringLiteral("US");
    std::shared_ptr<SimulatedMessagesDatabase> database_;
    std::vector<SentScript> sentScripts_;
    QSet<QString> usedGuids_;
    qint64 nextRowId_ = 1;
    int changesToCome_ = 0;
    Instant missingUntil_;
    Instant lockedUntil_;
    // Events on the timeline hold it weakly, so that one outliving this does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
