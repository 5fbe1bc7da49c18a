/*
 * Checks the simulated Messages app in two ways. First, generated rows go both into a real
 * database file and into the in-memory view, and each read must give the same answer from both, so
 * ChatDatabase itself supplies the expected values. Second, a World joins one timeline to one
 * simulated Messages: tests launch scripts as coroutines, move time with runUntil, then look at
 * the answers, the recorded scripts and the rows. Nothing waits on real time, so a script gets on
 * only when a test settles the event loop or advances the clock. Outcomes depend on the seed and
 * on the order of random draws, which the last tests rely on to replay a whole run.
 */
#include "ChatDbBuilder.h"
#include "EventLoop.h"
#include "ManualClock.h"
#include "ProcessClock.h"
#include "ScriptCommand.h"
#include "SimulatedMessages.h"
#include "SimulatedMessagesDatabase.h"
#include "SimulatedScriptRunner.h"
#include "messages/ChatDatabase.h"
#include "messages/MessageDates.h"
#include "messages/MessagesSender.h"
#include "platform/OsascriptRunner.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <set>

using namespace std::chrono;

namespace {

// The common origin of time: World starts its timeline here and generated row dates are offsets
// from it, so comparing now() with it shows whether a test moved the clock.
const Instant start = ManualClock::startOfTests();

// ---- The view answers as ChatDatabase answers over the same rows in a real file. ----

QString serviceName(SendService service) {
    return service == SendService::sms ? QStringLiteral("SMS") : QStringLiteral("iMessage");
}

// Writes `rows` as Messages writes them: one handle row per handle and service, one chat per
// handle, an attachment for each picture.
void writeRows(const QString& path, const std::vector<SimRow>& rows) {
    // The ASSERT macros leave only the function they stand in, and need it to return void, which
    // is why this helper reports through them and not through a result.
    auto database = ChatDbBuilder::open(path);
    ASSERT_TRUE(database.has_value()) << database.error().toStdString();
    database->begin();
    for (const SimRow& row : rows) {
        ChatDbBuilder::Message message;
        message.guid = row.guid;
        // A picture row's text is just the object replacement character; its file name goes into
        // the attachment row below. The sent texts include the same character without an
        // attachment, so the text alone does not tell a picture from a text.
        message.text = row.picture ? QStringLiteral("\uFFFC") : row.words;
        message.date = SimulatedMessagesDatabase::storedDate(row.date);
        message.fromMe = row.fromMe;
        message.sent = row.sent;
        message.delivered = row.delivered;
        message.error = row.error;
        message.service = serviceName(row.service);
        // The order matters from here on: the chat needs the handle row's id, the message needs
        // both, and the attachment needs the message's row id.
        message.handleId = database->handleFor(row.handle, serviceName(row.service), row.givenHandle);
        message.hasAttachments = row.picture;
        message.destinationCallerId = row.callerId;
        if (row.callerId) message.account = QStringLiteral("p:") + *row.callerId;
        const qint64 chat = database->chatFor(row.handle, message.handleId, serviceName(row.service));
        const qint64 rowId = database->addMessage(message, {chat});
        // The file numbers its own rows, so the input must be numbered 1, 2, 3 … in order.
        // Otherwise filters and answers that carry row ids would mean different rows in the file
        // and in the view.
        ASSERT_EQ(rowId, row.rowId);
        if (row.picture) database->addAttachment(rowId, row.words);
    }
    database->commit();
}

// Later code depends on the order: runSeed receives from the first handle and takes iMessage away
// from the second. The second has no entry in the given forms, so its rows carry none.
const QStringList handles{QStringLiteral("+15551230001"), QStringLiteral("+15551230002"),
                          QStringLiteral("kim@example.com"), QStringLiteral("+447700900123")};
// The forms a send may give each handle in, as Messages keeps them in a row's handle row.
const std::map<QString, QStringList> givenForms{
    {QStringLiteral("+15551230001"), {QStringLiteral("(555) 123-0001")}},
    {QStringLiteral("kim@example.com"), {QStringLiteral("Kim@Example.com")}},
    {QStringLiteral("+447700900123"), {QStringLiteral("07700 900123"), QStringLiteral("+44 7700 900123")}},
};
// The forms searches come with: as claimed, and as read for a Mac of some region.
const std::vector<HandleForms> searchedForms{
    HandleForms(QStringLiteral("+15551230001")),
    HandleForms(QStringLiteral("+15551230002")),
    HandleForms(QStringLiteral("kim@example.com")),
    HandleForms(QStringLiteral("KIM@example.COM")),
    HandleForms(QStringLiteral("(555) 123-0001"), QStringLiteral("+15551230001")),
    HandleForms(QStringLiteral("07700 900123"), QStringLiteral("+447700900123")),
    HandleForms(QStringLiteral("07700 900123")),
    HandleForms(QStringLiteral("+15559999999"))};
// Texts as sent and as searched for: repeated, with line breaks, curly quotes, padding and
// the two spellings of an accent.
const QStringList sentWords{
    QStringLiteral("Hello"),       QStringLiteral("See you at 5"), QStringLiteral("Line one\rline two"),
    QStringLiteral("It’s “done”"), QStringLiteral("  padded  "),   QStringLiteral("Caf\u00E9"),
    QStringLiteral("\uFFFC")};
// Most of these restate a sent text in another spelling: \n for \r, straight quotes for curly, no
// padding, e plus a combining accent for é. The null string and the lower-case "hello" probe the
// edges. Whether each one matches is left to ChatDatabase; the view only has to agree.
const QStringList searchedWords{QStringLiteral("Hello"),
                                QStringLiteral("See you at 5"),
                                QStringLiteral("Line one\nline two"),
                                QStringLiteral("It's \"done\""),
                                QStringLiteral("padded"),
                                QStringLiteral("Cafe\u0301"),
                                QString(),
                                QStringLiteral("hello")};
// Two names shared by many rows, so a picture search has to choose among duplicates.
const QStringList pictureNames{QStringLiteral("IMG_1.jpeg"), QStringLiteral("IMG_2.png")};
// The mix of two numbers, an address and none gives ownNumber something to choose from; nullopt
// leaves both the caller id and the account of a row unset.
const std::vector<std::optional<QString>> callerIds{QStringLiteral("+15550001234"),
                                                    QStringLiteral("+15550009999"),
                                                    QStringLiteral("me@example.com"), std::nullopt};

// One recipe for a generated row set. The seed is part of it, so a failing set comes out the same
// on the next run.
struct RowSetShape {
    // Doubles as the test's name in the suite, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    quint64 seed;
    int rows;
    milliseconds spacing;  // between one row's date and the next's
    milliseconds jitter;   // dates moved back or forth by up to this, out of row order
    double pictures;       // the share of own rows that are pictures
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RowSetShape. Without it a failure would print the struct as raw bytes.
void PrintTo(const RowSetShape& shape, std::ostream* out) {
    *out << shape.name;
}

// Builds the rows from one random stream. Some draws happen only for some rows, so adding,
// removing or moving a draw changes every row after it.
std::vector<SimRow> generatedRows(const RowSetShape& shape) {
    SimRandom random(shape.seed);
    std::vector<SimRow> rows;
    // Counting starts at 1 because writeRows requires these ids to equal the ones an empty
    // database file hands out.
    for (int i = 1; i <= shape.rows; ++i) {
        SimRow row;
        row.rowId = i;
        row.guid = QStringLiteral("GUID-%1").arg(i);
        row.handle = handles[random.below(handles.size())];
        row.fromMe = random.chance(0.75);
        const auto given = givenForms.find(row.handle);
        // Short-circuiting means a chance is drawn only for an own row whose handle has other
        // forms; received rows keep no given form.
        if (row.fromMe && given != givenForms.end() && random.chance(0.5))
            row.givenHandle = given->second[random.below(given->second.size())];
        row.service = random.chance(0.3) ? SendService::sms : SendService::imessage;
        // Only own rows can be pictures. A share of 0.0 still makes the draw, but gives text rows
        // throughout.
        row.picture = row.fromMe && random.chance(shape.pictures);
        // For a picture, the words hold the file name, which writeRows moves to the attachment.
        row.words = row.picture ? pictureNames[random.below(pictureNames.size())]
                                : sentWords[random.below(sentWords.size())];
        // With 2 s spacing and 20 s jitter, row 10 is centred on start + 20 s and may fall
        // anywhere from start to start + 40 s, so a higher row id can have an earlier date. With
        // no jitter, dates follow row order or are all equal.
        row.date = start + shape.spacing * i +
                   milliseconds(random.between(-shape.jitter.count(), shape.jitter.count()));
        // Four equally likely states: pending, sent, sent and delivered, or failed. An own row is
        // therefore not delivered without also being sent.
        switch (random.below(4)) {
            case 0:
                break;  // pending
            case 1:
                row.sent = true;
                break;
            case 2:
                row.sent = row.delivered = true;
                break;
            default:
                row.error = 22;
        }
        // A received row counts as delivered whatever the switch chose, and keeps any sent flag or
        // error it got there. Reads thus meet combinations that own rows do not have.
        if (!row.fromMe) row.delivered = true;
        if (row.fromMe) row.callerId = callerIds[std::size_t(random.below(qint64(callerIds.size())))];
        rows.push_back(std::move(row));
    }
    return rows;
}

class ViewMatchesChatDatabase : public testing::TestWithParam<RowSetShape> {};

// The file must be complete before ChatDatabase opens it, and the view gets the very same rows in
// the same order. Whole results are compared, so a read that fails on one side and answers on the
// other counts as a difference.
TEST_P(ViewMatchesChatDatabase, everyReadAnswersTheSame) {
    const std::vector<SimRow> rows = generatedRows(GetParam());
    // Declared before the database so that it is destroyed after it: the connection closes before
    // the folder and its file are removed.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("chat.db"));
    writeRows(path, rows);
    auto opened = ChatDatabase::open(path);
    ASSERT_TRUE(opened.has_value());
    ChatDatabase& real = **opened;
    SimulatedMessagesDatabase view;
    for (const SimRow& row : rows)
        view.append(row);

    // Serves as a cut-off by row id and by date. Of 90 rows it is index 45, which is row id 46, so
    // there are rows on both sides of it.
    const SimRow& middle = rows[rows.size() / 2];
    QSet<QString> everyThirdGuid;
    // Begins with a guid that no row has, so the lookup must also cope with an unknown one.
    QStringList allGuids{QStringLiteral("GUID-none")};
    for (const SimRow& row : rows) {
        if (row.rowId % 3 == 0) everyThirdGuid.insert(row.guid);
        allGuids.append(row.guid);
    }
    // Three filters: nothing set, a row id from the middle of the set, and the guids of rows 3, 6,
    // 9 and so on. The last two are kept apart so that a mismatch points at one of them.
    const std::vector<SentRowFilter> filters{{}, {middle.rowId, {}}, {0, everyThirdGuid}};

    EXPECT_EQ(view.lastRowId(), real.lastRowId());
    EXPECT_EQ(view.ownNumber(), real.ownNumber());
    EXPECT_EQ(view.deliveredGuids(allGuids), real.deliveredGuids(allGuids));
    EXPECT_EQ(view.deliveredGuids({}), real.deliveredGuids({}));
    int textsFound = 0;  // so that the comparisons are not all of nothing
    for (const HandleForms& handle : searchedForms) {
        SCOPED_TRACE(handle.asClaimed.toStdString() + " / " + handle.kept.toStdString());
        EXPECT_EQ(view.lastService(handle), real.lastService(handle));
        for (std::size_t f = 0; f < filters.size(); ++f) {
            SCOPED_TRACE(testing::Message() << "filter " << f);
            // Searches use the sent spellings as well as the altered ones: 15 texts, 3 filters and
            // 8 handle forms make 360 searches per row set.
            for (const QString& words : sentWords + searchedWords) {
                const auto answer = real.findSentText(words, handle, filters[f]);
                EXPECT_EQ(view.findSentText(words, handle, filters[f]), answer) << words.toStdString();
                // Two layers are tested: the outer says the read worked, the inner that it found a
                // row. A search that finds nothing is a valid answer and is not counted.
                if (answer && *answer) ++textsFound;
            }
            for (const QString& name : pictureNames) {
                EXPECT_EQ(view.findSentPicture(name, handle, filters[f]),
                          real.findSentPicture(name, handle, filters[f]))
                    << name.toStdString();
            }
        }
    }
    EXPECT_GT(textsFound, 20);
    // The cut-offs are before the first row, in the middle, and at the last row, past which no row
    // exists.
    for (const qint64 after : {qint64(0), middle.rowId, rows.back().rowId}) {
        for (const std::optional<Instant>& since : {std::optional<Instant>(), std::optional(middle.date)}) {
            // Covers a negative limit, zero, one smaller than the sets and one larger than the
            // biggest set of 140 rows.
            for (const int limit : {-1, 0, 7, 1000}) {
                SCOPED_TRACE(testing::Message() << "after " << after << ", limit " << limit);
                EXPECT_EQ(view.messagesAfter(after, since, limit), real.messagesAfter(after, since, limit));
            }
        }
    }
}

// The shapes differ mainly in how dates collide. No spacing and no jitter puts all 90 rows on one
// instant, 300 ms puts three or four in each second, and 3 s of jitter without spacing scatters
// 120 rows over about 6 s with no regard to row order.
INSTANTIATE_TEST_SUITE_P(RowSets, ViewMatchesChatDatabase,
                         testing::Values(RowSetShape{"allInOneSecond", 1, 90, 0ms, 0ms, 0.2},
                                         RowSetShape{"severalPerSecond", 2, 140, 300ms, 0ms, 0.2},
                                         RowSetShape{"apart", 3, 140, 7s, 0ms, 0.3},
                                         RowSetShape{"datesOutOfRowOrder", 4, 140, 2s, 20s, 0.2},
                                         RowSetShape{"datesOutOfRowOrderInFewSeconds", 6, 120, 0ms, 3s, 0.2},
                                         RowSetShape{"noPictures", 5, 60, 1s, 0ms, 0.0}),
                         [](const testing::TestParamInfo<RowSetShape>& info) { return info.param.name; });

// ---- The world around a runner: time moved event by event, the event loop run at each. ----

SimulatedMessagesOptions noFaults() {
    // One zero for each field, in order. The fields have non-zero defaults, and aggregate
    // initialization falls back to them for any value left out, so a chance added to the struct
    // needs a zero here too.
    return SimulatedMessagesOptions{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// Takes a pointer to the field to raise. A chance of 1 makes that fault certain and the rest stay
// at 0, so the kind of outcome no longer depends on the seed, only its timing does.
SimulatedMessagesOptions only(double SimulatedMessagesOptions::*fault) {
    SimulatedMessagesOptions options = noFaults();
    options.*fault = 1.0;
    return options;
}

// Two worlds built with the same seed and options and driven alike make the same draws, which lets
// a test play a run again and stop it at another moment.
struct World {
    explicit World(quint64 seed, SimulatedMessagesOptions options = noFaults())
        : messages(timeline, SimRandom(seed), options) {}

    Instant now() const { return timeline.now(); }

    // Moves time to `until` through every world event before it, handling what each wakes. While
    // a script waits on the clock, time moves in small steps, for its end is not known here.
    void runUntil(Instant until) {
        // Lets coroutines that were just launched reach their first wait, so that their sleeps and
        // events exist when the loop looks for the next step.
        settle();
        while (now() < until) {
            Instant step = until;
            // An event already overdue gives a step of zero, not a negative one; runDue below then
            // handles it without moving the clock.
            if (const auto next = timeline.nextEvent()) step = std::min(step, std::max(*next, now()));
            // If the next event is 12 s away and a script is sleeping, time moves 1 s and not 12,
            // so whatever the script does on waking is handled before the clock goes far past it.
            if (timeline.clock()->pendingSleeps() > 0) step = std::min(step, now() + 1s);
            timeline.clock()->advance(step - now());
            timeline.runDue();
            settle();
        }
        // Needed when `until` is not after now, since the loop is then skipped, and for events
        // that the last settle made due at this very instant.
        timeline.runDue();
        settle();
    }
    void runFor(milliseconds span) { runUntil(now() + span); }
    // Outlasts the longest delays in the options put together: a row 10 minutes late that then
    // stays pending for 30.
    void runToTheEnd() { runFor(hours(2)); }

    // Must stay above `messages`, which is constructed from it: members are built in the order
    // declared and destroyed in reverse.
    SimTimeline timeline{start};
    SimulatedMessages messages;
};

using ScriptAnswer = std::optional<std::expected<QString, MessagesError>>;

// Parameters are taken by value because the coroutine outlives the call that starts it; its frame
// then owns the source and shares the runner and the answer slot.
QCoro::Task<void> runScript(std::shared_ptr<ScriptRunner> runner, QString source,
                            std::shared_ptr<ScriptAnswer> answer) {
    auto result = co_await runner->run(std::move(source));
    *answer = std::move(result).expected();
}

// A script started now; its answer shows once it has come.
struct Started {
    // Shared with the coroutine, so the slot stays valid when Started is returned or moved. It
    // stays empty until the script ends, so "no answer yet" differs from both success and error.
    std::shared_ptr<ScriptAnswer> answer = std::make_shared<ScriptAnswer>();
    QCoro::Task<void> task;
};

Started launch(const std::shared_ptr<ScriptRunner>& runner, const QString& source) {
    Started started;
    // QCoro tasks start eagerly: by the time this returns, the script has run up to its first real
    // wait.
    started.task = runScript(runner, source, started.answer);
    return started;
}

const QString handle = QStringLiteral("+15551230001");

// ---- Each kind of send, as the script answers and as its row comes. ----

struct SendCase {
    const char* name;
    SimulatedMessagesOptions options;
    bool faultsOn;
    bool noIMessage;  // the handle has no iMessage
    SendService service;
    // Holds each error number the case allows, with 0 standing for success, since a drawn refusal
    // may be one of several.
    std::set<int> answerNumbers;  // {0}: answered success
    milliseconds answerFrom, answerBy;
    std::optional<std::pair<milliseconds, milliseconds>> rowWithin;  // from the send; none: never a row
    milliseconds pendingAtLeast;                                     // after the row is written
    std::set<qint64> rowErrors;                                      // {0}: the row goes, sent and delivered
};

// A time-out's -1712 must stay out of this set, because the test tells refusals from time-outs by
// that number.
const std::set<int> refusals{-1728, -1719, -1743, -600, -609, -10000};
const std::pair usualRow{0ms, milliseconds(20s)};

void PrintTo(const SendCase& send, std::ostream* out) {
    *out << send.name;
}

class SendOutcome : public testing::TestWithParam<SendCase> {};

// The kind of outcome is fixed by the case but its delays are drawn, so four seeds check that the
// limits hold for more than one draw. Each seed gets a fresh World.
TEST_P(SendOutcome, answersAndWritesItsRowOnTime) {
    const SendCase& send = GetParam();
    for (const quint64 seed : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        World world(seed, send.options);
        world.messages.setFaultsOn(send.faultsOn);
        if (send.noIMessage) world.messages.setNoIMessage(handle);
        const auto runner = world.messages.runner(world.timeline.clock());
        const Instant sentAt = world.now();
        const auto script =
            launch(runner, MessagesSender::textScript(QStringLiteral("Hello"), handle, send.service));

        // Looks one millisecond before the earliest allowed answer: for "hangs", nothing at
        // 119.999 s and an answer at 120 s. Cases that answer at once have no earlier moment to
        // look at.
        if (send.answerFrom > 0ms) {
            world.runUntil(sentAt + send.answerFrom - 1ms);
            EXPECT_FALSE(script.answer->has_value());
        }
        // With an answerBy of 0 this moves no time and only runs what is due and settles the event
        // loop, which proves that the answer came at once.
        world.runUntil(sentAt + send.answerBy);
        ASSERT_TRUE(script.answer->has_value());
        const auto& answer = **script.answer;
        EXPECT_TRUE(send.answerNumbers.contains(answer ? 0 : answer.error().number))
            << (answer ? "success" : answer.error().message.toStdString());

        world.runToTheEnd();
        EXPECT_TRUE(world.messages.settled());
        // Only an error other than a time-out is a refusal: Messages never took the text.
        const bool refused = !answer && answer.error().number != -1712;
        // The exact comparison also shows that the script reached Messages at the instant of the
        // send and was recorded once, even when it was refused or hung.
        EXPECT_EQ(
            world.messages.sentScripts(),
            (std::vector{SentScript{sentAt, handle, QStringLiteral("Hello"), send.service, false, refused}}));
        if (!send.rowWithin) {
            EXPECT_TRUE(world.messages.rows().empty());
            continue;
        }
        ASSERT_EQ(world.messages.rows().size(), 1u);
        const SimRow row = world.messages.rows().front();
        EXPECT_GE(row.date - sentAt, send.rowWithin->first);
        EXPECT_LE(row.date - sentAt, send.rowWithin->second);
        EXPECT_EQ(row.handle, handle);
        EXPECT_EQ(row.words, QStringLiteral("Hello"));
        EXPECT_TRUE(row.fromMe);
        EXPECT_EQ(row.service, send.service);
        EXPECT_TRUE(send.rowErrors.contains(row.error)) << row.error;
        // Exactly {0} means the row must end sent and delivered. A set such as {4, 22, 43} means
        // it ends with one of those errors and neither flag.
        const bool goes = send.rowErrors == std::set<qint64>{0};
        EXPECT_EQ(row.sent, goes);
        EXPECT_EQ(row.delivered, goes);
        // The first world is already two hours on, when the row has long gone. The replay repeats
        // its draws, so the row date found there holds here too: a row written at 12 s is looked
        // at at 2 min 11.999 s.
        if (send.pendingAtLeast > 0ms) {
            // Played again to look at the row while it should still be pending.
            World again(seed, send.options);
            again.messages.setFaultsOn(send.faultsOn);
            const auto replayed =
                launch(again.messages.runner(again.timeline.clock()),
                       MessagesSender::textScript(QStringLiteral("Hello"), handle, send.service));
            again.runUntil(row.date + send.pendingAtLeast - 1ms);
            ASSERT_EQ(again.messages.rows().size(), 1u);
            EXPECT_FALSE(again.messages.rows().front().sent);
            EXPECT_EQ(again.messages.rows().front().error, 0);
        }
    }
}

// The time-out cases differ in what follows the same error number: after "hangs" no row comes,
// after "runnerDies" one comes as usual, after "timesOutThenSends" one comes minutes later. The
// noIMessage cases run with faults off, as that is a property of the handle: iMessage ends in
// error 22, SMS goes through.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SendOutcome,
    testing::Values(
        SendCase{
            "taken", noFaults(), false, false, SendService::imessage, {0}, 50ms, 1500ms, usualRow, 0ms, {0}},
        SendCase{"takenWithFaultsDrawnNever",
                 noFaults(),
                 true,
                 false,
                 SendService::sms,
                 {0},
                 50ms,
                 1500ms,
                 usualRow,
                 0ms,
                 {0}},
        SendCase{"refused",
                 only(&SimulatedMessagesOptions::refused),
                 true,
                 false,
                 SendService::imessage,
                 refusals,
                 0ms,
                 0ms,
                 std::nullopt,
                 0ms,
                 {}},
        SendCase{"hangs",
                 only(&SimulatedMessagesOptions::hangs),
                 true,
                 false,
                 SendService::imessage,
                 {-1712},
                 120s,
                 120s,
                 std::nullopt,
                 0ms,
                 {}},
        SendCase{"runnerDies",
                 only(&SimulatedMessagesOptions::runnerDies),
                 true,
                 false,
                 SendService::imessage,
                 {-1712},
                 0ms,
                 0ms,
                 usualRow,
                 0ms,
                 {0}},
        SendCase{"neverWritten",
                 only(&SimulatedMessagesOptions::neverWritten),
                 true,
                 false,
                 SendService::imessage,
                 {0},
                 50ms,
                 1500ms,
                 std::nullopt,
                 0ms,
                 {}},
        SendCase{"lateRow",
                 only(&SimulatedMessagesOptions::lateRow),
                 true,
                 false,
                 SendService::imessage,
                 {0},
                 50ms,
                 1500ms,
                 std::pair{milliseconds(31s), milliseconds(10min)},
                 0ms,
                 {0}},
        SendCase{"timesOutThenSends",
                 only(&SimulatedMessagesOptions::timesOutThenSends),
                 true,
                 false,
                 SendService::imessage,
                 {-1712},
                 10s,
                 120s,
                 std::pair{milliseconds(1min), milliseconds(10min)},
                 0ms,
                 {0}},
        SendCase{"errorRow",
                 only(&SimulatedMessagesOptions::errorRow),
                 true,
                 false,
                 SendService::imessage,
                 {0},
                 50ms,
                 1500ms,
                 usualRow,
                 0ms,
                 {4, 22, 43}},
        SendCase{"pendingLong",
                 only(&SimulatedMessagesOptions::pendingLong),
                 true,
                 false,
                 SendService::imessage,
                 {0},
                 50ms,
                 1500ms,
                 usualRow,
                 2min,
                 {0}},
        SendCase{"noIMessage",
                 noFaults(),
                 false,
                 true,
                 SendService::imessage,
                 {0},
                 50ms,
                 1500ms,
                 usualRow,
                 0ms,
                 {22}},
        SendCase{"noIMessageBySms",
                 noFaults(),
                 false,
                 true,
                 SendService::sms,
                 {0},
                 50ms,
                 1500ms,
                 usualRow,
                 0ms,
                 {0}}),
    [](const testing::TestParamInfo<SendCase>& info) { return info.param.name; });

// Only the last part of the path may reach the row. It is checked in the raw rows and again
// through an opened database, the way a reader would look for it.
TEST(SimulatedMessages, aPictureSendWritesARowNamedAfterTheFile) {
    World world(7);
    const auto runner = world.messages.runner(world.timeline.clock());
    const auto script = launch(runner, MessagesSender::pictureScript(QStringLiteral("/tmp/stage/IMG_7.jpeg"),
                                                                     handle, SendService::imessage));
    world.runToTheEnd();
    ASSERT_TRUE(script.answer->has_value() && script.answer->value().has_value());
    ASSERT_EQ(world.messages.rows().size(), 1u);
    EXPECT_TRUE(world.messages.rows().front().picture);
    EXPECT_EQ(world.messages.rows().front().words, QStringLiteral("IMG_7.jpeg"));
    auto database = world.messages.open();
    ASSERT_TRUE(database.has_value());
    const auto found = (*database)->findSentPicture(QStringLiteral("IMG_7.jpeg"), HandleForms(handle), {});
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_TRUE((*found)->sent);
}

TEST(SimulatedMessages, otherScriptsAnswerAsOsascriptWouldAtOnce) {
    // The expected error is built from the parser's own message, so a change of its wording does
    // not break this test; only the form around it is fixed here.
    const auto bad = ScriptCommand::parse(QStringLiteral("tell application \"Messages\" to quit"));
    ASSERT_FALSE(bad.has_value());
    const MessagesError syntaxError = OsascriptRunner::parseError(QStringLiteral("0:0: syntax error: ") +
                                                                  bad.error() + QStringLiteral(" (-2741)"));
    const struct {
        QString source;
        std::expected<QString, MessagesError> answer;
    } cases[] = {
        {QStringLiteral("tell application \"Messages\" to count (every account whose service type is SMS and "
                        "enabled is true)"),
         QStringLiteral("1")},
        {QStringLiteral("tell application \"Messages\" to activate"), QString()},
        {QStringLiteral("do shell script \"pmset -a sleep 0\" with administrator privileges"), QString()},
        {QStringLiteral("tell application \"Messages\" to quit"), std::unexpected(syntaxError)},
    };
    World world(1);
    const auto runner = world.messages.runner(world.timeline.clock());
    // All cases share one runner and only the event loop is run between them, so each answer has
    // to come without the clock moving, as the last check confirms.
    for (const auto& script : cases) {
        const auto started = launch(runner, script.source);
        settle();
        ASSERT_TRUE(started.answer->has_value()) << script.source.toStdString();
        EXPECT_EQ(**started.answer, script.answer) << script.source.toStdString();
    }
    EXPECT_TRUE(world.messages.sentScripts().empty());
    EXPECT_EQ(world.now(), start);
}

// The runner waits on a clock tied to the process's life, while the row comes on the world's
// timeline. Ending the life must therefore cut the waits short without undoing a text that
// Messages has already taken.
TEST(SimulatedMessages, anEndedProcessGetsItsAnswerAtOnceWhileTheRowStillComes) {
    World world(3);
    const auto life = std::make_shared<ProcessLife>();
    auto clock = std::make_shared<ProcessClock>(world.timeline.clock(), life);
    const auto runner = world.messages.runner(clock);
    const auto sent =
        launch(runner, MessagesSender::textScript(QStringLiteral("Hello"), handle, SendService::imessage));
    // The first script is still running, so this one waits for its turn and has not reached
    // Messages when the process ends.
    const auto queued =
        launch(runner, MessagesSender::textScript(QStringLiteral("Second"), handle, SendService::imessage));
    settle();
    ASSERT_FALSE(sent.answer->has_value());
    life->end();
    settle();
    ASSERT_TRUE(sent.answer->has_value());
    EXPECT_EQ(**sent.answer, std::unexpected(SimulatedScriptRunner::stopped()));
    // The script waiting its turn never reaches Messages, nor does one started afterwards.
    ASSERT_TRUE(queued.answer->has_value());
    EXPECT_EQ(**queued.answer, std::unexpected(SimulatedScriptRunner::stopped()));
    const auto afterwards =
        launch(runner, MessagesSender::textScript(QStringLiteral("Third"), handle, SendService::imessage));
    settle();
    ASSERT_TRUE(afterwards.answer->has_value());
    EXPECT_EQ(**afterwards.answer, std::unexpected(SimulatedScriptRunner::stopped()));
    // All three answers came with no time passing; the stopped scripts did not wait out their
    // usual delays.
    EXPECT_EQ(world.now(), start);

    world.runToTheEnd();
    // Only the first script got through, and its row was written and sent although its process had
    // ended before.
    ASSERT_EQ(world.messages.sentScripts().size(), 1u);
    ASSERT_EQ(world.messages.rows().size(), 1u);
    EXPECT_EQ(world.messages.rows().front().words, QStringLiteral("Hello"));
    EXPECT_TRUE(world.messages.rows().front().sent);
}

TEST(SimulatedMessages, aProcessScriptsRunOneAtATime) {
    World world(5);
    const auto runner = world.messages.runner(world.timeline.clock());
    const auto first =
        launch(runner, MessagesSender::textScript(QStringLiteral("One"), handle, SendService::imessage));
    const auto second =
        launch(runner, MessagesSender::textScript(QStringLiteral("Two"), handle, SendService::imessage));
    settle();
    EXPECT_EQ(world.messages.sentScripts().size(), 1u);
    // 1500 ms is the latest a plain send answers, so by now the first is done and the second has
    // been handed on.
    world.runUntil(start + 1500ms);
    ASSERT_TRUE(first.answer->has_value());
    ASSERT_EQ(world.messages.sentScripts().size(), 2u);
    // The first answer takes at least 50 ms, so an earlier time here would mean that the two
    // overlapped.
    EXPECT_GE(world.messages.sentScripts()[1].at, start + 50ms);
    world.runToTheEnd();
    EXPECT_TRUE(second.answer->has_value());
}

// ---- The database's own faults. ----

TEST(SimulatedMessages, aMissingDatabaseFailsToOpenAsAMissingFileDoes) {
    // A real open of an absent file supplies the expected error, so the simulated one must equal
    // it and not merely fail.
    QTemporaryDir folder;
    const auto real = ChatDatabase::open(folder.filePath(QStringLiteral("absent.db")));
    ASSERT_FALSE(real.has_value());

    World world(2, only(&SimulatedMessagesOptions::missing));
    world.messages.setFaultsOn(true);
    const auto missing = world.messages.open();
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), real.error());

    // With faults off no new outage can be drawn, but the one already begun runs its course. The
    // longest is 5 minutes, so one second more is past it.
    world.messages.setFaultsOn(false);
    world.runFor(5min + 1s);
    EXPECT_TRUE(world.messages.open().has_value());
}

TEST(SimulatedMessages, aLockedDatabaseFailsEveryReadUntilTheLockGoes) {
    World world(4, only(&SimulatedMessagesOptions::locked));
    // Opened while faults are off, so that the reads below fail on a connection that was good, not
    // on one that never opened.
    auto opened = world.messages.open();
    ASSERT_TRUE(opened.has_value());
    MessagesDatabase& database = **opened;
    world.messages.setFaultsOn(true);
    // One error value is compared with results of several types, so each kind of read must report
    // the same lock.
    const auto locked = std::unexpected(SimulatedMessagesDatabase::lockedError());
    EXPECT_EQ(database.lastRowId(), locked);
    EXPECT_EQ(database.ownNumber(), locked);
    EXPECT_EQ(database.lastService(HandleForms(handle)), locked);
    EXPECT_EQ(database.findSentText(QStringLiteral("Hello"), HandleForms(handle)), locked);
    EXPECT_EQ(database.findSentPicture(QStringLiteral("IMG_1.jpeg"), HandleForms(handle)), locked);
    EXPECT_EQ(database.messagesAfter(0, std::nullopt, 10), locked);
    EXPECT_EQ(database.deliveredGuids({QStringLiteral("GUID-1")}), locked);
    EXPECT_FALSE(world.messages.open().has_value());

    world.messages.setFaultsOn(false);
    world.runFor(5min + 1s);
    // The connection opened before the lock works again without being reopened; 0 is the answer
    // for a database with no rows.
    EXPECT_EQ(database.lastRowId(), 0);
}

// ---- Replay. ----

QCoro::Task<void> sendMany(std::shared_ptr<ScriptRunner> runner, int count) {
    // Each script is awaited before the next is sent, and its answer is ignored, so a refusal or a
    // time-out does not end the series.
    for (int i = 0; i < count; ++i) {
        const QString words = QStringLiteral("Text %1").arg(i);
        const QString to = handles[i % handles.size()];
        // There are four handles, so i % 4 picks both: the first handle gets SMS and the other
        // three iMessage. Of 40 sends, 10 go by iMessage to the second handle, the one runSeed
        // leaves without it.
        const SendService service = i % 4 == 0 ? SendService::sms : SendService::imessage;
        co_await runner->run(MessagesSender::textScript(words, to, service));
    }
}

struct SeedRun {
    std::vector<SimRow> rows;
    std::vector<SentScript> scripts;
};

SeedRun runSeed(quint64 seed) {
    SimulatedMessagesOptions options;
    // Raised above the defaults so that 40 sends are likely to meet several kinds of fault;
    // timesOutThenSends keeps its default.
    options.refused = options.hangs = options.runnerDies = options.neverWritten = 0.05;
    options.lateRow = options.errorRow = options.pendingLong = 0.1;
    World world(seed, options);
    world.messages.setFaultsOn(true);
    world.messages.setNoIMessage(handles[1]);
    // Adds one received row to those of the sends, so the replay covers incoming messages too.
    world.messages.receive(handles[0], QStringLiteral("Are we on?"));
    const auto sending = sendMany(world.messages.runner(world.timeline.clock()), 40);
    world.runToTheEnd();
    return {world.messages.rows(), world.messages.sentScripts()};
}

TEST(SimulatedMessages, theSameSeedGivesTheSameRows) {
    const SeedRun first = runSeed(11);
    const SeedRun again = runSeed(11);
    const SeedRun other = runSeed(12);
    // All 40 scripts must have reached Messages within the two hours, so the runs compared are
    // complete ones.
    EXPECT_EQ(first.scripts.size(), 40u);
    // Refused, hung and unwritten sends leave no row, so fewer than 40 is normal. The lower bound
    // keeps the comparison from passing on nearly empty lists.
    EXPECT_GT(first.rows.size(), 20u);
    EXPECT_EQ(first.rows, again.rows);
    EXPECT_EQ(first.scripts, again.scripts);
    // Shows that the seed really steers the run; without this, rows that ignored it would pass the
    // checks above.
    EXPECT_NE(first.rows, other.rows);
    QSet<QString> guids;
    for (const SimRow& row : first.rows)
        guids.insert(row.guid);
    // A set drops duplicates, so equal sizes mean that no two rows share a guid.
    EXPECT_EQ(guids.size(), qsizetype(first.rows.size()));
}

}  // namespace
