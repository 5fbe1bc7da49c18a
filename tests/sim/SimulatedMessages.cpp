/*
 * Plays the Messages app on a simulated timeline: scripts come in, rows and answers come out, with
 * faults drawn from one random sequence. A script goes through answer() to send(), which records
 * it and picks how it ends. If Messages accepts it, take() draws the row's whole future at once
 * and later() carries that out in steps: written, then sent or failed, then delivered. Incoming
 * messages and those from another device skip this and are appended immediately. Readers get the
 * shared database from open(), and its lock check calls back into this object.
 */
#include "SimulatedMessages.h"

#include "KeptHandle.h"
#include "ScriptCommand.h"
#include "SimulatedMessagesDatabase.h"
#include "SimulatedScriptRunner.h"

#include <algorithm>
#include <array>
#include <utility>

using namespace std::chrono;

namespace {

constexpr int sqliteCantOpen = 14;
constexpr int appleEventTimeOut = -1712;
constexpr int osascriptSyntaxError = -2741;
// The error a row shows when the handle has no iMessage.
constexpr qint64 notOnIMessage = 22;
// The errors Messages writes on a row it could not send.
constexpr std::array rowErrors{qint64(4), qint64(22), qint64(43)};
// The script time limit of the live runner, AppleScript's own Apple event time-out.
constexpr seconds scriptTimeLimit{120};

double unitDraw(SimRandom& random) {
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them into 0 up to but
    // not including 1. So a bound of 0 is never met by `draw < bound`, and a bound of 1 is met by
    // every draw.
    return double(random.next() >> 11) * 0x1.0p-53;
}

milliseconds drawn(SimRandom& random, milliseconds low, milliseconds high) {
    return milliseconds(random.between(low.count(), high.count()));
}

// Refusals as osascript words them: each one of those the sender tells the server about.
MessagesError refusal(SimRandom& random, const QString& handle) {
    switch (random.below(6)) {
        case 0:
            return {-1728,
                    QStringLiteral("Messages got an error: Can’t get participant \"%1\".").arg(handle)};
        case 1:
            return {-1719, QStringLiteral("Messages got an error: Invalid index.")};
        case 2:
            return {-1743, QStringLiteral("Not authorized to send Apple events to Messages.")};
        case 3:
            return {-600, QStringLiteral("Messages got an error: Application isn’t running.")};
        case 4:
            return {-609, QStringLiteral("Connection is invalid.")};
        default:
            return {-10000, QStringLiteral("Messages got an error: AppleEvent handler failed.")};
    }
}

SendService serviceOf(const ScriptCommand& command) {
    return command.service == u"SMS" ? SendService::sms : SendService::imessage;
}

QString fileName(const QString& posixPath) {
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole text; "/tmp/a.png" gives
    // "a.png".
    return posixPath.mid(posixPath.lastIndexOf(u'/') + 1);
}

}  // namespace

SimulatedMessages::SimulatedMessages(SimTimeline& timeline, SimRandom random,
                                     SimulatedMessagesOptions options)
    : timeline_(timeline),
      random_(random),
      options_(options),
      missingUntil_(timeline.now()),
      lockedUntil_(timeline.now()) {
    // The database is handed out as a shared pointer and can live longer than this object. The
    // weak pointer is tested first, so a read after destruction finds the database unlocked
    // instead of calling into a dead object.
    database_ = std::make_shared<SimulatedMessagesDatabase>(
        [this, alive = std::weak_ptr<bool>(alive_)] { return !alive.expired() && lockedForRead(); });
}

SimulatedMessages::~SimulatedMessages() = default;

const std::vector<SimRow>& SimulatedMessages::rows() const {
    return database_->rows();
}

void SimulatedMessages::receive(const QString& handle, const QString& words) {
    addConversationRow(handle, words, false);
}

void SimulatedMessages::sendFromPhone(const QString& handle, const QString& words) {
    addConversationRow(handle, words, true);
}

void SimulatedMessages::addConversationRow(const QString& handle, const QString& words, bool fromMe) {
    SimRow row;
    row.rowId = nextRowId_++;
    row.guid = newGuid();
    // Messages makes a handle row of its own for them: no form given.
    row.handle = KeptHandle::of(handle, region_);
    row.words = words;
    row.fromMe = fromMe;
    row.service = noIMessage_.contains(handle) ? SendService::sms : SendService::imessage;
    row.date = timeline_.now();
    row.sent = fromMe;
    row.delivered = true;
    if (fromMe) row.callerId = ownNumber_;
    // Appended directly, not through later(), so the row is readable at once and settled() is
    // unaffected.
    database_->append(std::move(row));
}

std::shared_ptr<ScriptRunner> SimulatedMessages::runner(std::shared_ptr<AgentClock> processClock) {
    return std::make_shared<SimulatedScriptRunner>(*this, std::move(processClock));
}

std::expected<std::shared_ptr<MessagesDatabase>, ChatDatabaseError> SimulatedMessages::open() {
    const Instant now = timeline_.now();
    // The later of the two ends wins, so a new fault can lengthen an outage but not shorten it.
    // Turning faults off stops new draws, yet an outage already begun runs to its end.
    if (faultsOn_ && random_.chance(options_.missing))
        missingUntil_ = std::max(missingUntil_, now + drawn(random_, 10s, 5min));
    if (now < missingUntil_) return std::unexpected(ChatDatabaseError::cannotOpen(sqliteCantOpen));
    // Opening reads the message table once; a lock makes that read, and so the open, fail.
    if (lockedForRead()) return std::unexpected(ChatDatabaseError::cannotOpen(sqliteCantOpen));
    return database_;
}

bool SimulatedMessages::lockedForRead() {
    const Instant now = timeline_.now();
    // Drawn again on each check, even while locked, so frequent reads give a lock more chances to
    // start or be extended.
    if (faultsOn_ && random_.chance(options_.locked))
        lockedUntil_ = std::max(lockedUntil_, now + drawn(random_, 10s, 5min));
    return now < lockedUntil_;
}

SimScriptAnswer SimulatedMessages::answer(const QString& source) {
    const auto command = ScriptCommand::parse(source);
    // A source that does not parse ends here and is not recorded in sentScripts_.
    if (!command) return {0ms, std::unexpected(MessagesError{osascriptSyntaxError, command.error()})};
    switch (command->kind) {
        case ScriptCommand::Kind::sendText:
        case ScriptCommand::Kind::sendFile:
            return send(*command);
        case ScriptCommand::Kind::countAccounts:
            return {0ms, QStringLiteral("1")};
        case ScriptCommand::Kind::activate:
        case ScriptCommand::Kind::shellScript:
            return {0ms, QString()};
    }
    return {0ms, QString()};
}

SimScriptAnswer SimulatedMessages::send(const ScriptCommand& command) {
    const bool picture = command.kind == ScriptCommand::Kind::sendFile;
    // Recorded before any fault is drawn, so that failed sends are listed too and the refusal
    // below can mark the last entry.
    sentScripts_.push_back(
        SentScript{timeline_.now(), command.handle, command.text, serviceOf(command), picture});
    if (faultsOn_) {
        // One draw picks at most one fault: each option takes the next slice of 0 to 1. With
        // refused at 0.1 and hangs at 0.05, a draw of 0.12 is a hang and 0.2 goes on to the later
        // slices.
        const double draw = unitDraw(random_);
        double bound = options_.refused;
        if (draw < bound) {
            sentScripts_.back().refused = true;
            return {0ms, std::unexpected(refusal(random_, command.handle))};
        }
        bound += options_.hangs;
        if (draw < bound) {
            // take() is not called, so no row comes from a script that hangs.
            const MessagesError overran{
                appleEventTimeOut, QStringLiteral("The script ran past its time limit and was stopped.")};
            return {scriptTimeLimit, std::unexpected(overran)};
        }
        bound += options_.runnerDies;
        if (draw < bound) {
            // Messages has the send although the caller hears only that its runner stopped, so a
            // row can still appear.
            take(command);
            return {0ms, std::unexpected(SimulatedScriptRunner::stopped())};
        }
        bound += options_.timesOutThenSends;
        if (draw < bound) {
            // The row's delay and the answer's delay are drawn separately and overlap: a row after
            // 70s comes before an answer after 90s, while one after 5min comes well after it.
            take(command, drawn(random_, 1min, 10min));
            const MessagesError late{appleEventTimeOut,
                                     QStringLiteral("Messages got an error: AppleEvent timed out.")};
            return {drawn(random_, 10s, 120s), std::unexpected(late)};
        }
    }
    take(command);
    return {drawn(random_, 50ms, 1500ms), QString()};
}

void SimulatedMessages::take(const ScriptCommand& command, std::optional<milliseconds> rowAfterDrawn) {
    if (faultsOn_ && random_.chance(options_.neverWritten)) return;
    const bool late = faultsOn_ && random_.chance(options_.lateRow);
    // value_or evaluates its argument even when a delay was passed in, so the same number of draws
    // is made either way. Making this conditional would shift every later draw.
    const milliseconds rowAfter =
        rowAfterDrawn.value_or(late ? drawn(random_, 31s, 10min) : drawn(random_, 0s, 20s));

    SimRow row;
    row.guid = newGuid();
    row.handle = KeptHandle::of(command.handle, region_);
    row.givenHandle = command.handle;
    row.picture = command.kind == ScriptCommand::Kind::sendFile;
    // For a file the command's text is a path, and the row keeps only the last part, which is what
    // findSentPicture compares.
    row.words = row.picture ? fileName(command.text) : command.text;
    row.fromMe = true;
    row.service = serviceOf(command);
    row.callerId = ownNumber_;
    // Looked up by the handle as the script gave it, not by the kept form in the row. An SMS to
    // the same handle does not fail here.
    if (row.service == SendService::imessage && noIMessage_.contains(command.handle))
        row.error = notOnIMessage;

    // Unless it failed at once, the row goes after a moment, errors, or stays pending long.
    qint64 laterError = 0;
    milliseconds settleAfter = 0ms;
    if (row.error == 0) {
        if (faultsOn_ && random_.chance(options_.errorRow)) {
            laterError = rowErrors[std::size_t(random_.below(qint64(rowErrors.size())))];
            settleAfter = drawn(random_, 0s, 5s);
        } else if (faultsOn_ && random_.chance(options_.pendingLong)) {
            settleAfter = drawn(random_, 2min, 30min);
        } else {
            settleAfter = drawn(random_, 0s, 5s);
        }
    }
    // Everything random is drawn before the row is scheduled, so the draws follow the order of
    // scripts and not the order in which the timeline later runs the changes.
    const milliseconds deliveredAfter = drawn(random_, 500ms, 10s);

    later(rowAfter, [this, row = std::move(row), laterError, settleAfter, deliveredAfter]() mutable {
        // Numbered when written, not when taken, because the database's binary searches need
        // ascending ids. If one send is written after 20s and the next after 2s, the second gets
        // the lower id.
        row.rowId = nextRowId_++;
        row.date = timeline_.now();
        const qint64 rowId = row.rowId;
        const bool failed = row.error != 0;
        database_->append(std::move(row));
        if (failed) return;
        later(settleAfter, [this, rowId, laterError, deliveredAfter] {
            // Looked up again by id, since appends in the meantime may have moved the rows in
            // memory.
            SimRow* written = database_->find(rowId);
            if (laterError != 0) {
                written->error = laterError;
                return;
            }
            written->sent = true;
            // Counted from the moment of sending: with delays of 3s, 2s and 4s the row is written
            // at 3s, sent at 5s and delivered at 9s.
            later(deliveredAfter, [this, rowId] { database_->find(rowId)->delivered = true; });
        });
    });
}

QString SimulatedMessages::newGuid() {
    // Repeats until the guid is new, as the database indexes rows by guid. The 128 bits become
    // groups of 8, 4, 4, 4 and 12 hex digits; a high half of 0x0123456789ABCDEF starts
    // "01234567-89AB-CDEF".
    for (;;) {
        const quint64 high = random_.next();
        const quint64 low = random_.next();
        const auto hex = [](quint64 bits, int digits) {
            return QStringLiteral("%1").arg(bits, digits, 16, QLatin1Char('0')).toUpper();
        };
        const QString guid = hex(high >> 32, 8) + u'-' + hex((high >> 16) & 0xFFFF, 4) + u'-' +
                             hex(high & 0xFFFF, 4) + u'-' + hex(low >> 48, 4) + u'-' +
                             hex(low & 0xFFFF'FFFF'FFFFULL, 12);
        if (!usedGuids_.contains(guid)) {
            usedGuids_.insert(guid);
            return guid;
        }
    }
}

void SimulatedMessages::later(milliseconds delay, std::function<void()> change) {
    ++changesToCome_;
    timeline_.after(delay, [this, alive = std::weak_ptr<bool>(alive_), change = std::move(change)] {
        if (alive.expired()) return;
        // Counted down before the change runs; a change that schedules another raises the count
        // again within the same event, so between events settled() stays false until the last step
        // is done.
        --changesToCome_;
        change();
    });
}
