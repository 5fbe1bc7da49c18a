/*
 * Plays one world from a seed: a Mac running Wickly, the Quillo server, the Messages app and a
 * user, with faults for a while and then a quiet time in which everything must settle. go()
 * repeats one step: drain the event loop, judge the state in afterStep(), jump the clock to the
 * next due moment. What happens in the world is set off by timers, many of which arm themselves
 * again while faulty_ holds. Callbacks given to each launch and scans after each step check the
 * promises, such as no text sent twice, and record breaches as violations. Adding or moving a
 * random draw changes what a given seed plays.
 */
#include "Simulation.h"

#include "KeptHandle.h"

#include "ScriptCommand.h"
#include "SimulatedMessages.h"
#include "SimulatedQuillo.h"
#include "agent/ReaderThread.h"
#include "agent/SqliteSendLedger.h"
#include "messages/MessageWords.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <array>
#include <cmath>

using namespace std::chrono;

namespace {

// Monday 2026-01-05, 14:00 UTC.
constexpr Instant worldStart{seconds(1767621600)};
// Bounds a drain in which handlers keep posting new events at one moment of world time. The clock
// cannot move until the drain ends, so without a bound such a loop would hang the run.
constexpr qint64 mostEventsPerDrain = 1'000'000;
// Bounds the other way to run for ever: each step goes quiet, but the world never finishes.
constexpr qint64 mostStepsPerRun = 20'000'000;
constexpr auto longestTick = hours(3);
// The quit waits at most 45 seconds for the text in hand.
constexpr auto longestQuit = seconds(50);
constexpr auto settleCheckEvery = minutes(10);

// These two are the openings of failure reasons that leave open whether the text went.
// checkOutcomes() compares them with startsWith(), so if the reported wording changes and these do
// not, such reports are judged as plain failures.
const QString waitingForIPhone = QStringLiteral("Messages on your Mac was still waiting for your iPhone");
const QString mayHaveSent = QStringLiteral("Messages may have sent this text");

// A handle of the world's Mac region, as a client's record may give it: in E.164, or in the
// region's national form (which Messages keeps in E.164).
QString regionalHandle(const QString& region, SimRandom& random) {
    // Both draws are made before the region is looked at; the last form, for the remaining
    // regions, draws once more either way. The number is padded to three digits: with n = 7 the
    // British national form ends in 900007.
    const qint64 n = random.below(1000);
    const bool local = random.chance(0.6);
    if (region == u"GB")
        return local ? QStringLiteral("07700 900%1").arg(n, 3, 10, QLatin1Char('0'))
                     : QStringLiteral("+447700900%1").arg(n, 3, 10, QLatin1Char('0'));
    if (region == u"AU")
        return local ? QStringLiteral("0412 345 %1").arg(n, 3, 10, QLatin1Char('0'))
                     : QStringLiteral("+61412345%1").arg(n, 3, 10, QLatin1Char('0'));
    if (region == u"FR")
        return local ? QStringLiteral("06 12 34 5%1 %2").arg(n / 100).arg(n % 100, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("+3361234 5%1%2").arg(n / 100).arg(n % 100, 2, 10, QLatin1Char('0'));
    return local ? QStringLiteral("(555) %1-%2")
                       .arg(100 + n % 900)
                       .arg(random.below(10000), 4, 10, QLatin1Char('0'))
                 : QStringLiteral("+1555%1").arg(1000000 + random.below(9000000));
}

// The UTC day of the world's time, whatever the Mac's own clock was set to. watchScript() counts
// the daily limit by it. The world starts at 14:00, so its first day lasts ten hours.
QDate dayOf(Instant moment) {
    return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(moment.time_since_epoch()).count(),
                                          QTimeZone::utc())
        .date();
}

}  // namespace

// The object lives for this one call. By the time the result is with the caller, the destructor
// has let go of the Macs and removed the run's files.
SimulationResult Simulation::run(const SimulationOptions& options) {
    Simulation simulation(options);
    return simulation.go();
}

// The files carry the seed in their names, so runs with different seeds can share a folder. Two
// runs of the same seed in one folder at the same time would remove each other's files.
Simulation::Simulation(const SimulationOptions& options)
    : options_(options), random_(options.seed), timeline_(worldStart), start_(worldStart) {
    result_.seed = options.seed;
    base_ = QUrl(QStringLiteral("https://quillo.sim"));
    const QDir folder(options.folder);
    ledgerPath_ = folder.filePath(QStringLiteral("send-ledger-%1.sqlite").arg(options.seed));
    settingsPath_ = folder.filePath(QStringLiteral("Wickly-%1.conf").arg(options.seed));
    // The -wal and -shm files go with the ledger: they are SQLite's own side files, and a log left
    // behind by an earlier run must not be met by a new database of the same name.
    for (const QString& path : {ledgerPath_, ledgerPath_ + QStringLiteral("-wal"),
                                ledgerPath_ + QStringLiteral("-shm"), settingsPath_})
        QFile::remove(path);
    eventCounter_ = std::make_unique<EventCounter>(eventsSeen_);
}

Simulation::~Simulation() {
    // The running Mac and the ones still winding down are released first, since they work with the
    // files removed below.
    mac_.reset();
    ending_.clear();
    for (const QString& path : {ledgerPath_, ledgerPath_ + QStringLiteral("-wal"),
                                ledgerPath_ + QStringLiteral("-shm"), settingsPath_})
        QFile::remove(path);
}

SimulationResult Simulation::go() {
    ReaderThread::runInline();
    setUpWorld();
    launch(false);
    // The order within a step matters. Events are drained before the state is judged, so that the
    // checks see a world at rest, and time moves on only after that.
    while (!finished_) {
        drain();
        ++result_.steps;
        afterStep();
        if (finished_) break;
        if (result_.steps > mostStepsPerRun) {
            violation(QStringLiteral("the run took more than %1 steps").arg(mostStepsPerRun));
            break;
        }
        // With no timer and no sleeper left, time has nowhere to go. As checkSettled() arms itself
        // again until it finishes the run, this means that the chain of events broke.
        const auto next = nextMoment();
        if (!next) {
            violation(QStringLiteral("nothing is left to happen, yet the world has not settled"));
            break;
        }
        moveTo(*next);
    }
    checkOutcomes();
    // texts_ is keyed by words, so a reminder queued twice with the same words counts once here.
    result_.texts = static_cast<qint64>(texts_.size());
    result_.simulatedMinutes = duration_cast<minutes>(timeline_.now() - start_).count();
    // Whatever is still running ends with the run, and must wind down too.
    if (mac_) endLaunch(QStringLiteral("the run is over"), milliseconds(-1));
    drain();
    return result_;
}

void Simulation::setUpWorld() {
    SimulatedQuilloOptions server;
    // The server's settings, the pace, the limit and the region are drawn anew for each seed, so
    // that many seeds cover many combinations. The server and Messages each get a generator split
    // off from the run's.
    server.server.leaseSeconds = static_cast<int>(std::array{120, 300, 900}[random_.below(3)]);
    server.server.checkInSeconds = static_cast<int>(std::array{30, 60, 300}[random_.below(3)]);
    server.server.claimBatch = static_cast<int>(random_.between(1, 6));
    server.server.maxClaims = 1'000'000;
    quillo_ = std::make_unique<SimulatedQuillo>(timeline_, random_.split(), server);
    messages_ = std::make_unique<SimulatedMessages>(timeline_, random_.split(), SimulatedMessagesOptions{});
    quillo_->setFaultsOn(true);
    messages_->setFaultsOn(true);

    paceSeconds_ = std::array{0, 5, 30, 90}[random_.below(4)];
    dailyLimit_ = std::array{60, 500, 3000}[random_.below(3)];
    // What the limit, the pace and the server's batches let out in a day, and what a busy loan
    // officer's day brings.
    dailyCapacity_ =
        std::min({dailyLimit_, qint64(86'400) / (paceSeconds_ + 15),
                  qint64(server.server.claimBatch) * 86'400 / server.server.checkInSeconds, qint64(400)});
    // The server gets the same limit and pace that watchScript() judges by. Both must come from
    // these members, or the checks would measure against another promise.
    quillo_->state().setLimits(QJsonObject{{QStringLiteral("dailyLimit"), dailyLimit_},
                                           {QStringLiteral("paceSeconds"), paceSeconds_}});

    // The Mac's region: how Messages keeps the national numbers the texts come with.
    static const QString regions[] = {QStringLiteral("US"), QStringLiteral("US"), QStringLiteral("US"),
                                      QStringLiteral("GB"), QStringLiteral("AU"), QStringLiteral("FR")};
    // The US stands three times in the list, so half of the seeds play there and a sixth in each
    // of the others.
    region_ = regions[random_.below(6)];
    messages_->setRegion(region_);
    const int handles = static_cast<int>(random_.between(2, 8));
    QJsonArray contacts;
    for (int i = 0; i < handles; ++i) {
        // The first in capitals now and then: Messages and Wickly compare addresses without case.
        const QString handle = i == 0 ? QString::fromLatin1(random_.chance(0.3) ? "Client%1@Example.com"
                                                                                : "client%1@example.com")
                                            .arg(options_.seed % 97)
                                      : regionalHandle(region_, random_);
        // Skips a handle drawn twice, so fewer than the number drawn may remain. The first is
        // never skipped, which keeps the list from being empty when a text or a message picks from
        // it. Handles are compared as spelled.
        if (std::find(handles_.begin(), handles_.end(), handle) != handles_.end()) continue;
        handles_.push_back(handle);
        // The server's contact as Messages keeps the handle, as a client's record would have it.
        contacts.append(QJsonObject{{QStringLiteral("handle"), KeptHandle::of(handle, region_)},
                                    {QStringLiteral("name"), QStringLiteral("Client %1").arg(i)}});
        if (random_.chance(0.15)) messages_->setNoIMessage(handle);
    }
    quillo_->state().addContacts(contacts);
    messages_->setOwnNumber(QStringLiteral("+15550000001"));

    note(QStringLiteral("region %7, lease %1 s, check-in %2 s, batch %3, pace %4 s, daily %5, %6 handles")
             .arg(server.server.leaseSeconds)
             .arg(server.server.checkInSeconds)
             .arg(server.server.claimBatch)
             .arg(paceSeconds_)
             .arg(dailyLimit_)
             .arg(handles)
             .arg(region_));

    // Texts and messages start within the first ten minutes and the first hour. The numbers given
    // to repeat() are mean gaps: a crash about every two hours, a quit about every six.
    timeline_.after(minutes(random_.between(0, 10)), [this] { queueTexts(); });
    timeline_.after(minutes(random_.between(0, 60)), [this] { receiveMessage(); });
    repeat(minutes(120), &Simulation::crash);
    repeat(minutes(360), &Simulation::quit);
    repeat(minutes(360), &Simulation::offerUpdate);
    repeat(minutes(600), &Simulation::signOutAndBackIn);
    repeat(minutes(720), &Simulation::userPause);
    repeat(minutes(720), &Simulation::serverHold);
    repeat(minutes(480), &Simulation::stepMacClock);
    repeat(minutes(720), &Simulation::fillDisk);
    // Scheduled once: from this moment the faults end and the settling is timed.
    timeline_.after(options_.faultyTime, [this] { settle(); });
}

void Simulation::repeat(minutes every, void (Simulation::*event)()) {
    // Exponential gaps, mean `every`, so that faults bunch up now and then.
    const double draw = std::max(1e-9, double(random_.next() >> 11) * 0x1.0p-53);
    // The draw keeps the top 53 bits, which gives a value from 0 up to but not including 1; the
    // lower bound of 1e-9 keeps the logarithm finite. For a mean of 120 minutes, a draw of 0.5
    // gives about 83 minutes, and the bound caps the gap near 41 hours.
    const auto gap = milliseconds(
        static_cast<qint64>(-std::log(draw) * double(duration_cast<milliseconds>(every).count())));
    // faulty_ is read when the timer fires, not when it is armed. An event already waiting when
    // the faults stop therefore does nothing, and its chain ends there.
    timeline_.after(gap, [this, every, event] {
        if (!faulty_) return;
        (this->*event)();
        repeat(every, event);
    });
}

// What one launch sees of the world. The keychain, the file paths and the clock step are the same
// for every launch, as they belong to the Mac and not to the process. The callbacks hold the
// launch number by value, so a late call from a launch that has ended is still counted as its own.
SimulatedMac::World Simulation::worldFor(int launch) {
    SimulatedMac::World world;
    world.timeline = &timeline_;
    world.quillo = quillo_.get();
    world.messages = messages_.get();
    world.base = base_;
    world.keychain = keychain_;
    world.ledgerPath = ledgerPath_;
    world.settingsPath = settingsPath_;
    world.network = ProcessTransport::Watch{
        .leaving = [this, launch](const QString& path,
                                  const std::optional<QString>& token) { watchRequest(launch, path, token); },
        .answered = [this, launch](const QString&, const std::optional<QString>& token,
                                   int status) { watchAnswer(launch, token, status); },
    };
    world.scripts = [this, launch](const QString& source) { watchScript(launch, source); };
    world.region = region_;
    world.keychainChanged = [this](const std::optional<QString>& before,
                                   const std::optional<QString>& after) { watchKeychain(before, after); };
    // Asking uses up the order for a cut, so one order cuts the power at one write, and the
    // relaunched application can write again.
    world.powerCut = [this] {
        if (!cutPowerOnNextWrite_) return false;
        cutPowerOnNextWrite_ = false;
        note(QStringLiteral("the power is cut during a ledger write"));
        return true;
    };
    // Reads the flag at each call, so filling the disk or making room reaches a Mac that is
    // already running.
    world.diskFull = [this] { return diskFull_; };
    world.clockStep = macClockStep_;
    world.browser = [this, launch](const QUrl& url) { openedInBrowser(launch, url); };
    return world;
}

// --- The driver ------------------------------------------------------------------------------

void Simulation::drain() {
    // Handling an event may post others, so rounds go on until one delivers nothing. What was
    // delivered is read from eventsSeen_, which the EventCounter made in the constructor keeps up.
    for (qint64 events = 0;;) {
        const qint64 before = eventsSeen_;
        QCoreApplication::sendPostedEvents(nullptr, 0);
        // Qt holds back deferred deletions from a general call made outside an event loop, so they
        // are asked for by type. Without this, objects given to deleteLater() would never go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 delivered = eventsSeen_ - before;
        if (delivered == 0) return;
        events += delivered;
        if (events > mostEventsPerDrain) {
            violation(QStringLiteral("the event loop never goes quiet"));
            // The run stops here, because moving the clock on would not quiet a loop that feeds
            // itself.
            finished_ = true;
            return;
        }
    }
}

// The earlier of two things: the next timer on the timeline and the end of the shortest sleep on
// the clock. Nothing comes back when there is neither.
std::optional<Instant> Simulation::nextMoment() const {
    std::optional<Instant> next = timeline_.nextEvent();
    if (const auto sleep = timeline_.clock()->untilNextSleepEnds()) {
        // Rounded up: if the sleep is measured more finely than an Instant, rounding down would
        // stop just short of its end and the sleeper would not wake.
        const Instant due = timeline_.now() + ceil<Instant::duration>(*sleep);
        if (!next || due < *next) next = due;
    }
    return next;
}

void Simulation::moveTo(Instant moment) {
    // A moment that is already past moves the clock by zero, never backwards, and its timers still
    // run.
    const auto by = std::max(moment - timeline_.now(), Instant::duration::zero());
    timeline_.clock()->advance(by);
    timeline_.runDue();
}

void Simulation::afterStep() {
    // New rows and handovers are judged before a launch is ended below, so that what a dying
    // process last did is judged in the step in which it happened.
    checkNewRows();
    checkHandOvers();

    // One end per step, and a crash takes precedence over a quit or an update that ended in the
    // same step. Relaunch comes after 1 s to 10 minutes for a crash, 5 s to 20 minutes for a quit,
    // and 2 s for an update.
    if (mac_ && !mac_->alive()) {
        endLaunch(QStringLiteral("crashed"), milliseconds(random_.between(1'000, 600'000)));
    } else if (mac_ && mac_->quitFinished()) {
        quitAskedAt_.reset();
        endLaunch(QStringLiteral("quit"), milliseconds(random_.between(5'000, 1'200'000)));
    } else if (mac_ && mac_->relaunchWanted()) {
        endLaunch(QStringLiteral("relaunched for an update"), milliseconds(2'000));
    }
    // Reached only if the quit has not ended the launch, since endLaunch() clears the time.
    // Clearing it here as well reports a stuck quit once, not at every later step.
    if (quitAskedAt_ && timeline_.now() - *quitAskedAt_ > longestQuit) {
        violation(
            QStringLiteral("the quit did not end the application within %1 s").arg(longestQuit.count()));
        quitAskedAt_.reset();
    }

    // Every launch that ended must have wound down by the next step: nothing may wait for ever.
    for (auto ending = ending_.begin(); ending != ending_.end();) {
        // A launch is gone when nothing holds its application state or any of its Agents any more.
        // A weak pointer that is still alive points to a coroutine or callback that never
        // finished.
        const bool gone =
            ending->state.expired() && std::all_of(ending->mac->agents().begin(), ending->mac->agents().end(),
                                                   [](const auto& agent) { return agent.expired(); });
        if (gone) {
            // A launch that ended in step 10 may still be there in step 11, as its last events are
            // delivered in that step's drain. If it is there in step 12, it is reported and
            // dropped from the list, so it is reported once.
            ending = ending_.erase(ending);
        } else if (result_.steps > ending->step + 1) {
            violation(QStringLiteral("launch %1 ended but its application or Agent still waits")
                          .arg(ending->mac->launch()));
            ending = ending_.erase(ending);
        } else {
            ++ending;
        }
    }

    if (mac_ && mac_->running()) {
        const auto agent = mac_->state()->agent();
        if (agent && agent->busy()) {
            // Marks when the Agent was first seen busy, and an idle moment clears the mark. After
            // a violation the mark moves to now, so a stuck tick is reported again every three
            // hours and not at each step.
            if (!busySince_) busySince_ = timeline_.now();
            if (timeline_.now() - *busySince_ > longestTick) {
                violation(QStringLiteral("a tick has run for more than %1 hours").arg(longestTick.count()));
                busySince_ = timeline_.now();
            }
        } else {
            busySince_.reset();
        }
        signInIfSignedOut();
    }
}

// --- What happens ----------------------------------------------------------------------------

void Simulation::queueTexts() {
    if (faulty_) {
        // Endings that are easily damaged on the way through a script and a database: quotes, a
        // backslash, a line break, characters outside ASCII. The empty one leaves plain words.
        static const QString extras[] = {
            QString(),
            QStringLiteral(" \"Quoted\" and a \\ backslash."),
            QStringLiteral("\nA second line."),
            QStringLiteral(" \U0001F3E1\u2705"),
            QStringLiteral(" Caf\u00e9 at 5 & 6?"),
        };
        static const char* const services[] = {"imessage", "imessage", "imessage", "sms", "auto", "auto"};
        // Four arrivals in five bring one text, the others 2 to 4, which is 0.8 × 1 + 0.2 × 3 =
        // 1.4 on average.
        const int count = random_.chance(0.8) ? 1 : static_cast<int>(random_.between(2, 4));
        QJsonArray queued;
        std::vector<Text> made;
        for (int i = 0; i < count; ++i) {
            Text text;
            text.handle =
                handles_[static_cast<std::size_t>(random_.below(static_cast<qint64>(handles_.size())))];
            text.words = QStringLiteral("Hi, your loan update #%1 is ready.%2")
                             .arg(texts_.size() + made.size() + 1)
                             .arg(extras[random_.below(std::size(extras))]);
            // Now and then the same words again to the same client (a reminder sent twice).
            const auto earlier = lastWordsTo_.find(text.handle);
            if (earlier != lastWordsTo_.end() && random_.chance(0.05)) text.words = earlier->second;
            lastWordsTo_[text.handle] = text.words;
            // Counts how many texts share this handle and these words. The checks for double
            // sending allow that many rows and handovers, so the count must be raised before the
            // server has the text to give out.
            ++textsWithKey_[{text.handle, comparableWords(text.words)}];
            made.push_back(text);
            queued.append(
                QJsonObject{{QStringLiteral("handle"), text.handle},
                            {QStringLiteral("words"), text.words},
                            {QStringLiteral("service"), QString::fromLatin1(services[random_.below(6)])}});
        }
        const DevAnswer answer = quillo_->state().enqueue(queued);
        const QJsonArray ids =
            QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("ids")).toArray();
        // The ids are matched to the texts by position, so both lists must stay in the order in
        // which they were queued.
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i].id = ids.at(static_cast<qsizetype>(i)).toString();
            note(QStringLiteral("queued %1 to %2").arg(made[i].id, made[i].handle));
            // Keyed by the comparable form of the words, as that is what a row or a script can be
            // looked up by. When words repeat, the later text replaces the earlier and its id
            // appears in notes.
            texts_[comparableWords(made[i].words)] = made[i];
        }
        // Texts come at about 60% of what this Mac can send in a day, an arrival bringing 1.4.
        const qint64 meanGap = 201'600'000 / dailyCapacity_;
        timeline_.after(milliseconds(random_.between(meanGap / 5, meanGap * 9 / 5)),
                        [this] { queueTexts(); });
    }
}

void Simulation::receiveMessage() {
    if (!faulty_) return;
    const QString& handle =
        handles_[static_cast<std::size_t>(random_.below(static_cast<qint64>(handles_.size())))];
    // Now and then the user and a client go back and forth for a while from the user's phone:
    // dozens of own rows to that person that Wickly did not send.
    const qint64 messages = random_.chance(0.3) ? random_.between(10, 40) : 1;
    // The running number makes each chat message unique, so such a row is not taken for a queued
    // text or for a second copy of another row.
    for (qint64 i = 0; i < messages; ++i) {
        const QString words = QStringLiteral("Chat %1").arg(++chatMessages_);
        if (random_.chance(0.5)) {
            messages_->sendFromPhone(handle, words);
        } else {
            messages_->receive(handle, words);
        }
    }
    timeline_.after(milliseconds(random_.between(60'000, 3'600'000)), [this] { receiveMessage(); });
}

void Simulation::launch(bool asLoginItem) {
    // The number is raised before the world is built, because the callbacks and the Mac carry it.
    ++launches_;
    mac_ = std::make_shared<SimulatedMac>(worldFor(launches_), launches_);
    note(QStringLiteral("launch %1%2")
             .arg(launches_)
             .arg(asLoginItem ? QStringLiteral(" at login") : QString()));
    if (!mac_->ledgerOpened()) {
        violation(QStringLiteral("the send ledger did not open"));
        finished_ = true;
        return;
    }
    mac_->boot(asLoginItem);
    // A new process starts with a clean slate: the last one's busy time does not count against it,
    // and if it finds itself signed out, the user may start pairing at once.
    busySince_.reset();
    lastSignInAttempt_.reset();
}

void Simulation::endLaunch(const QString& why, milliseconds relaunchAfter) {
    note(QStringLiteral("launch %1 ends: %2").arg(mac_->launch()).arg(why));
    // Every end goes through crash(), also after a quit or an update, so that nothing of the old
    // process goes on beside the next one.
    mac_->crash();
    // Kept until afterStep() has seen its state and Agents go. The step is noted because the
    // launch has until the next one to do so.
    ending_.push_back(Ending{mac_, mac_->everState(), result_.steps});
    mac_.reset();
    // A cut that was ordered but not met yet dies with this launch; otherwise it would strike the
    // next one.
    cutPowerOnNextWrite_ = false;
    quitAskedAt_.reset();
    // A negative delay means no relaunch, which go() uses at the end of the run.
    if (relaunchAfter >= milliseconds::zero()) {
        const bool atLogin = random_.chance(0.3);
        timeline_.after(relaunchAfter, [this, atLogin] {
            // Launches only if no Mac is there, so that two never run side by side on one ledger.
            if (!mac_) launch(atLogin);
        });
    }
}

void Simulation::crash() {
    if (!mac_ || !mac_->alive()) return;
    ++result_.faults;
    // Half of the crashes strike at once. The others wait for the next ledger write, to catch the
    // application between handing a text over and recording it.
    if (random_.chance(0.5)) {
        cutPowerOnNextWrite_ = true;
        note(QStringLiteral("the power will be cut during the next ledger write"));
    } else {
        note(QStringLiteral("the power is cut"));
        mac_->crash();
    }
}

void Simulation::quit() {
    // Ignored while an earlier quit is still under way, so that its time limit is not started
    // afresh.
    if (!mac_ || !mac_->running() || quitAskedAt_) return;
    ++result_.faults;
    note(QStringLiteral("the user quits"));
    quitAskedAt_ = timeline_.now();
    mac_->quit();
}

void Simulation::offerUpdate() {
    if (!mac_ || !mac_->running()) return;
    ++result_.faults;
    note(QStringLiteral("an update is ready"));
    mac_->offerUpdate();
}

void Simulation::signOutAndBackIn() {
    if (!mac_ || !mac_->running() || !mac_->state()->signedIn()) return;
    ++result_.faults;
    note(QStringLiteral("the user signs out"));
    mac_->signOut();
    // The user signs in again a little later; until then the sign-in waits.
    lastSignInAttempt_ = timeline_.now() + milliseconds(random_.between(0, 600'000));
}

void Simulation::userPause() {
    if (!mac_ || !mac_->running()) return;
    ++result_.faults;
    note(QStringLiteral("the user pauses sending for an hour"));
    mac_->pause(PauseFor::hour);
}

void Simulation::serverHold() {
    ++result_.faults;
    note(QStringLiteral("the server holds this Mac's texts"));
    // The hold is on the server, so it goes on through crashes and relaunches, and the timer lifts
    // it whether or not a Mac is running.
    quillo_->state().setHold(QJsonObject{{QStringLiteral("held"), true}});
    timeline_.after(milliseconds(random_.between(60'000, 1'800'000)), [this] {
        note(QStringLiteral("the server lets this Mac's texts go"));
        quillo_->state().setHold(QJsonObject{{QStringLiteral("held"), false}});
    });
}

void Simulation::stepMacClock() {
    ++result_.faults;
    // A dead battery's date, a wrong time zone chosen by hand, a time server that corrects a
    // clock that drifted: steps of every size, either way.
    static constexpr Instant::duration steps[] = {
        -hours(24 * 40), -hours(3), -hours(1), -minutes(10),   -seconds(30),
        seconds(40),     hours(1),  hours(25), hours(24 * 31),
    };
    // When the clock is off, three times in ten it is put right. Otherwise a step is added to what
    // is there, so errors can add up: an hour ahead and then 25 hours makes 26.
    if (*macClockStep_ != Instant::duration::zero() && random_.chance(0.3)) {
        *macClockStep_ = Instant::duration::zero();
    } else {
        *macClockStep_ += steps[random_.below(std::size(steps))];
    }
    // Noted until the next send, because watchScript() does not judge the pace between two Agents
    // when the clock was set in between.
    clockSetSinceSend_ = true;
    note(QStringLiteral("the Mac's clock is set to %1 s from the world's time")
             .arg(duration_cast<seconds>(*macClockStep_).count()));
}

void Simulation::fillDisk() {
    ++result_.faults;
    note(QStringLiteral("the disk is full"));
    diskFull_ = true;
    timeline_.after(milliseconds(random_.between(30'000, 3'600'000)), [this] {
        note(QStringLiteral("the disk has room again"));
        diskFull_ = false;
    });
}

void Simulation::signInIfSignedOut() {
    if (mac_->state()->signedIn()) return;
    // Called after every step, so without the ten minutes between attempts a pairing would start
    // at each of them.
    const Instant now = timeline_.now();
    // The user starts pairing when Wickly asks for it, and again when an attempt went nowhere.
    if (lastSignInAttempt_ && now - *lastSignInAttempt_ < minutes(10)) return;
    lastSignInAttempt_ = now;
    // A weak pointer, as this Mac may have ended before the user gets there. Holding it strongly
    // would keep an ended launch alive and look like one that never wound down.
    const std::weak_ptr<SimulatedMac> weak = mac_;
    timeline_.after(milliseconds(random_.between(1'000, 300'000)), [this, weak] {
        if (const auto mac = weak.lock(); mac && mac->running() && !mac->state()->signedIn()) {
            note(QStringLiteral("the user signs in"));
            mac->signIn();
        }
    });
}

void Simulation::openedInBrowser(int launch, const QUrl& url) {
    // Other pages may be opened too; only the connect page leads to a callback.
    if (!url.path().endsWith(QStringLiteral("/settings/integrations/mac/connect"))) return;
    const auto callback = quillo_->approve(url);
    if (!callback) {
        violation(QStringLiteral("Quillo's connect page refused %1").arg(url.toString()));
        return;
    }
    // The browser hands the callback to the running application, if it is still the one that asked.
    timeline_.after(milliseconds(random_.between(2'000, 30'000)), [this, launch, callback = *callback] {
        if (mac_ && mac_->launch() == launch && mac_->running()) {
            note(QStringLiteral("the browser hands back the callback"));
            mac_->handleCallback(callback);
        }
    });
}

// Stops everything that would disturb the world and lifts what is still in force. The step of the
// Mac's clock stays, so the application has to settle even with a wrong date.
void Simulation::settle() {
    note(QStringLiteral("the faults stop"));
    faulty_ = false;
    settleStart_ = timeline_.now();
    quillo_->setFaultsOn(false);
    messages_->setFaultsOn(false);
    quillo_->state().setHold(QJsonObject{{QStringLiteral("held"), false}});
    quillo_->state().setPause(QJsonObject{{QStringLiteral("paused"), false}});
    cutPowerOnNextWrite_ = false;
    diskFull_ = false;
    timeline_.after(settleCheckEvery, [this] { checkSettled(); });
}

void Simulation::checkSettled() {
    const bool textsSettled = std::all_of(quillo_->state().texts().begin(), quillo_->state().texts().end(),
                                          [](const QueuedText& text) { return text.settled(); });
    bool owesNothing = false;
    // The ledger is opened anew for each check. If it cannot be opened or read, reports count as
    // still owed, so the world is not called settled on a failed read.
    if (auto ledger = SqliteSendLedger::open(ledgerPath_)) {
        const auto owed = (*ledger)->owedReports();
        owesNothing = owed && owed->empty();
    }
    // After the faults, Wickly must be running and signed in again without help beyond the
    // simulated user's pairing and relaunching.
    const bool running = mac_ && mac_->running() && mac_->state()->signedIn();
    // Every message received from a contact, and every one the user sent from another device, is
    // copied. Wickly's own texts reach the server by their reports; one still pending when a copy
    // passed its row is never copied (the watermark is past it).
    const auto& copied = quillo_->state().copiedMessages();
    const auto mustBeCopied = [this](const SimRow& row) {
        if (row.picture) return false;
        if (!row.fromMe) return true;
        // An own row counts only if it was sent without an error and its words belong to no queued
        // text, which leaves the messages written on the phone.
        return row.sent && row.error == 0 && !texts_.contains(comparableWords(row.words));
    };
    const bool allCopied =
        std::all_of(messages_->rows().begin(), messages_->rows().end(),
                    [&](const SimRow& row) { return !mustBeCopied(row) || copied.contains(row.guid); });
    if (textsSettled && owesNothing && running && allCopied && messages_->settled()) {
        note(QStringLiteral("the world has settled"));
        finished_ = true;
        return;
    }
    // Looked at after the test for success, so a world that settles by the very last check still
    // passes. With a limit of one hour, that is the sixth check.
    if (timeline_.now() - *settleStart_ >= options_.settleLimit) {
        if (options_.trace) {
            // Lists the rows that are missing from the copies before the violation, as the
            // violation itself only says that some are.
            for (const SimRow& row : messages_->rows()) {
                if (mustBeCopied(row) && !copied.contains(row.guid))
                    note(QStringLiteral("not copied: row %1 %2 %3 %4")
                             .arg(row.rowId)
                             .arg(row.fromMe ? "from me" : "from them", row.handle, row.words.left(30)));
            }
        }
        violation(QStringLiteral("the world did not settle within %1 hours of the last fault%2%3%4")
                      .arg(options_.settleLimit.count())
                      .arg(owesNothing ? QString() : QStringLiteral(" (reports are still owed)"))
                      .arg(allCopied ? QString() : QStringLiteral(" (messages are not all copied)"))
                      .arg(running ? QString() : QStringLiteral(" (Wickly is not running signed in)")));
        finished_ = true;
        return;
    }
    timeline_.after(settleCheckEvery, [this] { checkSettled(); });
}

// --- The promises ----------------------------------------------------------------------------

void Simulation::watchRequest(int launch, const QString& path, const std::optional<QString>& token) {
    if (options_.trace)
        note(QStringLiteral("L%1 asks %2%3")
                 .arg(launch)
                 .arg(path, token ? QStringLiteral(" as ") + token->left(4) : QString()));
    if (!token) return;
    if (!keychain_->has_value() && !refusedTokens_[launch].contains(*token)) {
    }
    // Two ways for a token to be finished: it has left the keychain, which holds for all launches,
    // or this launch has already been answered 401 with it. The second is kept per launch, since a
    // launch that crashed right after the answer may leave the token in the keychain for the next
    // one to try.
    if (deadTokens_.contains(*token) || refusedTokens_[launch].contains(*token))
        violation(QStringLiteral("a request to %1 after sign-out carries the old token").arg(path));
}

void Simulation::watchAnswer(int launch, const std::optional<QString>& token, int status) {
    if (options_.trace) note(QStringLiteral("L%1 hears %2").arg(launch).arg(status));
    // Requests without an answer, server errors and sign-outs count as faults met. A malformed 200
    // does not show in its status and is not counted.
    if (status == 0 || status >= 500 || status == 401) ++result_.faults;
    if (status == 401 && token) refusedTokens_[launch].insert(*token);
}

void Simulation::watchKeychain(const std::optional<QString>& before, const std::optional<QString>& after) {
    if (options_.trace)
        note(QStringLiteral("the keychain holds %1 instead of %2")
                 .arg(after ? after->left(4) : QStringLiteral("nothing"),
                      before ? before->left(4) : QStringLiteral("nothing")));
    // Writing the same token again leaves it alive; replacing or removing it makes the old one
    // dead for the rest of the run.
    if (before && before != after) deadTokens_.insert(*before);
}

void Simulation::watchScript(int launch, const QString& source) {
    const auto command = ScriptCommand::parse(source);
    // Scripts that do not send a text are neither paced nor counted.
    if (!command || command->kind != ScriptCommand::Kind::sendText) return;
    const Instant now = timeline_.now();
    // The launch and the number of Agents it has had so far tell one Agent from the next, also
    // after signing out and in again within one launch.
    const std::pair<int, std::size_t> agent{launch, mac_ ? mac_->agents().size() : 0};
    // The pace is judged in all cases but one: the clock was set since the last send and another
    // Agent is now sending. With a pace of 30 s, sends 12 s apart are a violation, and exactly 30
    // s apart is allowed.
    const bool paceKnown = !clockSetSinceSend_ || agent == lastSendAgent_;
    if (lastSendStart_ && paceKnown && now - *lastSendStart_ < seconds(paceSeconds_))
        violation(QStringLiteral("two sends %1 ms apart break the pace of %2 s")
                      .arg(duration_cast<milliseconds>(now - *lastSendStart_).count())
                      .arg(paceSeconds_));
    lastSendStart_ = now;
    lastSendAgent_ = agent;
    clockSetSinceSend_ = false;
    const QString words = comparableWords(command->text);
    const auto text = texts_.find(words);
    if (options_.trace)
        note(QStringLiteral("L%1 hands Messages %2")
                 .arg(launch)
                 .arg(text == texts_.end() ? command->text : text->second.id));
    if (text == texts_.end()) {
        violation(QStringLiteral("Messages was handed words no text has: %1").arg(command->text.left(80)));
        return;
    }
    // A set of words, so handing the same text over again after a refusal does not use up the
    // limit twice. With a limit of 60, the 61st different text of a day is the first violation.
    auto& today = sentOnDay_[dayOf(now)];
    today.insert(words);
    if (static_cast<qint64>(today.size()) > dailyLimit_)
        violation(QStringLiteral("%1 texts went to Messages in one day, over the limit of %2")
                      .arg(today.size())
                      .arg(dailyLimit_));
}

void Simulation::checkNewRows() {
    const auto& rows = messages_->rows();
    // The index is kept between calls, so each row is judged once. This relies on Messages only
    // ever adding rows at the end.
    for (; rowsChecked_ < rows.size(); ++rowsChecked_) {
        const SimRow& row = rows[rowsChecked_];
        if (!row.fromMe || row.picture) continue;
        const QString words = comparableWords(row.words);
        if (options_.trace) {
            const auto text = texts_.find(words);
            note(QStringLiteral("Messages writes row %1 for %2")
                     .arg(row.rowId)
                     .arg(text == texts_.end() ? row.words : text->second.id));
        }
        // Uses the handle as it was given, when there is one, since Messages keeps a national
        // number in another form and the row would not match its text. Words are compared in their
        // comparable form on both sides.
        const std::pair<QString, QString> key{row.givenHandle.value_or(row.handle), words};
        // Two identical texts to one client allow two rows, and the third is a violation. A row
        // that belongs to no text has the count 0, so the minimum of 1 lets its first appearance
        // pass.
        if (++rowsOfText_[key] > std::max(1, textsWithKey_[key])) {
            const auto text = texts_.find(words);
            violation(QStringLiteral("text %1 has two rows in Messages: it was sent twice")
                          .arg(text == texts_.end() ? row.words.left(40) : text->second.id));
        }
    }
}

void Simulation::checkHandOvers() {
    const auto& scripts = messages_->sentScripts();
    for (; scriptsChecked_ < scripts.size(); ++scriptsChecked_) {
        const SentScript& script = scripts[scriptsChecked_];
        // A script that Messages refused may be tried again and is not counted. One that was
        // accepted or timed out may have sent the text, so a repeat is a breach even if no second
        // row ever appears.
        if (script.picture || script.refused) continue;
        const std::pair<QString, QString> key{script.handle, comparableWords(script.words)};
        if (++takenHandOvers_[key] > std::max(1, textsWithKey_[key])) {
            const auto text = texts_.find(key.second);
            violation(
                QStringLiteral("text %1 was handed to Messages again after Messages accepted it or timed out")
                    .arg(text == texts_.end() ? script.words.left(40) : text->second.id));
        }
    }
}

void Simulation::checkOutcomes() {
    // Groups rows by the same handle and words as the texts below. A text without any row gets an
    // empty list, which is right for one that never reached Messages.
    std::map<std::pair<QString, QString>, std::vector<const SimRow*>> rowsByText;
    for (const SimRow& row : messages_->rows()) {
        if (row.fromMe && !row.picture)
            rowsByText[{row.givenHandle.value_or(row.handle), comparableWords(row.words)}].push_back(&row);
    }
    // Identical texts to one client share their rows: they are judged together.
    std::map<std::pair<QString, QString>, std::vector<const QueuedText*>> textsByKey;
    for (const QueuedText& text : quillo_->state().texts())
        textsByKey[{text.handle, comparableWords(text.words)}].push_back(&text);
    // Shared by all groups, so that a row claimed by two reports is noticed even when the texts
    // have different words.
    std::set<QString> guidsReported;
    for (const auto& [key, texts] : textsByKey) {
        const std::vector<const SimRow*>& rows = rowsByText[key];
        const auto wentRows =
            std::count_if(rows.begin(), rows.end(), [](const SimRow* row) { return row->sent; });
        qint64 accountedFor = 0;  // texts whose report allows for a row that went
        const QueuedText* failedWithoutDoubt = nullptr;
        for (const QueuedText* text : texts) {
            const QJsonObject report = text->report.value_or(QJsonObject{});
            const QString reason = report.value(QStringLiteral("reason")).toString();
            switch (text->status) {
                case QueuedText::Status::sent: {
                    ++accountedFor;
                    const QString guid = report.value(QStringLiteral("guid")).toString();
                    // The text still counts as accounted for, but there is no row to compare it
                    // with.
                    if (guid.isEmpty()) break;  // Messages' word, taken while its database could not be read
                    const bool itsRow = std::any_of(rows.begin(), rows.end(), [&](const SimRow* row) {
                        return row->guid == guid && row->sent;
                    });
                    if (!itsRow)
                        violation(
                            QStringLiteral("text %1 is reported sent with %2, which is not its row that went")
                                .arg(text->id, guid));
                    if (!guidsReported.insert(guid).second)
                        violation(QStringLiteral("text %1 is reported sent with %2, another text's row")
                                      .arg(text->id, guid));
                    break;
                }
                case QueuedText::Status::failed:
                case QueuedText::Status::notIMessage:
                    // Reported in doubt (Messages may have sent it) or waiting for the iPhone: a
                    // row that went is allowed for; never sent again is what was promised.
                    if (reason.startsWith(waitingForIPhone) || reason.startsWith(mayHaveSent)) {
                        ++accountedFor;
                    } else {
                        failedWithoutDoubt = text;
                    }
                    break;
                // Texts still queued or claimed end here, for example when the run stopped before
                // the world settled.
                default:
                    violation(QStringLiteral("text %1 is left %2: neither sent nor handed back to the end")
                                  .arg(text->id, QueuedText::word(text->status)));
                    break;
            }
        }
        // With two identical texts, one reported sent and the other failed without doubt, one row
        // that went is explained. Two such rows are one too many, so the failed text did go after
        // all.
        if (failedWithoutDoubt && wentRows > accountedFor)
            violation(QStringLiteral("text %1 went, but is reported %2")
                          .arg(failedWithoutDoubt->id, QueuedText::word(failedWithoutDoubt->status)));
    }
}

void Simulation::violation(const QString& what) {
    // The step and the world's time lead to the same place when the seed is played again with the
    // trace on. The list is filled with or without a trace.
    const QString line = QStringLiteral("step %1 at %2: %3").arg(result_.steps).arg(at(), what);
    result_.violations.append(line);
    if (options_.trace) result_.trace.append(QStringLiteral("VIOLATION ") + line);
}

void Simulation::note(const QString& what) {
    if (options_.trace) result_.trace.append(at() + QLatin1Char(' ') + what);
}

QString Simulation::at() const {
    const auto since = duration_cast<milliseconds>(timeline_.now() - start_).count();
    // Time since the world started, in seconds with three decimals: 61,005 ms reads +61.005s.
    return QStringLiteral("+%1.%2s").arg(since / 1000).arg(since % 1000, 3, 10, QLatin1Char('0'));
}
