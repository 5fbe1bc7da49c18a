/*
 * Times each read of the reader against the sqlite3 program on the same file and prints two
 * tables. The first sets each read's median beside a floor, taken as the difference between two
 * sqlite3 process times so that launching and schema loading cancel out. The second repeats the
 * reads of a send on a smaller and on the large database to show how they grow with its size. The
 * large database must be generated and opened before anything else, since the guids, the row floor
 * and both tables depend on it. The ratios are only printed; the exit status does not depend on
 * them.
 */
#include "ChatDbBenchmark.h"

#include "BenchSupport.h"
#include "ChatDbGenerator.h"
#include "messages/ChatDatabase.h"
#include "messages/ChatStatements.h"
#include "messages/MessageDates.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

using Value = ChatDatabase::Value;

QTextStream out(stdout);
QTextStream err(stderr);

// The statement with its parameters written in as SQL literals, for the sqlite3 program.
QString withLiterals(QString sql, const std::vector<Value>& parameters) {
    // Works down from the highest number, because replacing ?1 first would also hit the front of
    // ?12 and leave a stray 2 behind the literal. The guid list has enough parameters for this to
    // matter.
    for (std::size_t i = parameters.size(); i >= 1; --i) {
        QString literal;
        if (const auto* number = std::get_if<qint64>(&parameters[i - 1])) {
            literal = QString::number(*number);
        } else if (const auto* text = std::get_if<QString>(&parameters[i - 1])) {
            // SQL writes a quote inside a text as two, so O'Hara becomes 'O''Hara'.
            literal = u'\'' + QString(*text).replace(u'\'', QStringLiteral("''")) + u'\'';
        } else {
            // Whatever is neither number nor text becomes NULL, such as the nullptr passed as the
            // second parameter of messagesAfter.
            literal = QStringLiteral("NULL");
        }
        sql.replace(QStringLiteral("?%1").arg(i), literal);
    }
    return sql;
}

// Wall time of one sqlite3 process reading `script` on standard input.
double cliMilliseconds(const QString& path, const QString& script) {
    QProcess sqlite;
    QElapsedTimer timer;
    // The clock starts before the process does, so the result includes launch, schema load and
    // exit. Callers therefore subtract a baseline and do not use this number by itself.
    timer.start();
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), path});
    sqlite.write(script.toUtf8());
    // Closing the pipe gives sqlite3 the end of its input, on which it exits; without it the
    // unlimited wait below would not return.
    sqlite.closeWriteChannel();
    sqlite.waitForFinished(-1);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The sqlite3 program's own time for one statement: a process that runs it `repeats` times
// less one that only loads the schema, divided by `repeats`.
double floorMilliseconds(const QString& path, const QString& statement, int runs) {
    constexpr int repeats = 20;
    // The rows go to /dev/null so that printing them to a pipe is not timed. The probe makes the
    // baseline load the schema too, which then drops out of the difference.
    const QString baseline =
        QStringLiteral(".output /dev/null\n") + ChatStatements::probe() + QStringLiteral(";\n");
    QString repeated = baseline;
    for (int i = 0; i < repeats; ++i)
        repeated += statement + QStringLiteral(";\n");
    std::vector<double> base, full;
    // The two scripts alternate, so a machine that slows down during the loop slows both sets of
    // samples alike.
    for (int i = 0; i < runs; ++i) {
        base.push_back(cliMilliseconds(path, baseline));
        full.push_back(cliMilliseconds(path, repeated));
    }
    // With medians of 64 ms for the full script and 4 ms for the baseline, one statement costs (64
    // - 4) / 20 = 3 ms. Noise can make a very quick statement come out negative, which counts as
    // 0.
    return std::max(0.0, (median(full) - median(base)) / repeats);
}

// The floor for opening: a process that runs the probe less one that quits at once, which leaves
// what opening the file and probing it add to a bare launch. It is clamped at 0 like the statement
// floor.
double openFloorMilliseconds(const QString& path, int runs) {
    std::vector<double> bare, probed;
    const QString probe =
        QStringLiteral(".output /dev/null\n") + ChatStatements::probe() + QStringLiteral(";\n");
    for (int i = 0; i < runs; ++i) {
        bare.push_back(cliMilliseconds(path, QStringLiteral(".quit\n")));
        probed.push_back(cliMilliseconds(path, probe));
    }
    return std::max(0.0, median(probed) - median(bare));
}

// One line of the first table, both times in milliseconds; `floor` is the time of the sqlite3
// program.
struct Row {
    QString read;
    double wickly;
    double floor;
};

// The reads a sender repeats every 2 seconds after each send, the service choice for the
// busiest handle, and the check-in's own number.
struct SendCheck {
    QString read;
    // The number passed in is the last row id of the database being read, not yet a floor; each
    // check derives its own filter from it.
    std::function<void(ChatDatabase&, qint64 rowFloor)> run;
};

// The checks capture by copy, because they are returned and run after `handle` and the two filter
// lambdas here are gone.
std::vector<SendCheck> sendChecks() {
    const HandleForms handle(ChatDbGenerator::probeHandle);
    // The probe text and its picture are the last two rows: the floor of their hand-over is below them.
    auto handedOver = [](qint64 lastRow) { return SentRowFilter{lastRow - 2, {}}; };
    // With the floor at the last row itself nothing lies above it, so the search comes back
    // without a match, as in a poll before the text is stored. For a last row of 1,000,000 this
    // floor is 1,000,000, while the one above is 999,998 and leaves two rows to search.
    auto notYetStored = [](qint64 lastRow) { return SentRowFilter{lastRow, {}}; };
    return {
        {QStringLiteral("findSentText"),
         [=](ChatDatabase& reader, qint64 last) {
             reader.findSentText(ChatDbGenerator::probeWords, handle, handedOver(last));
         }},
        {QStringLiteral("findSentText (not yet)"),
         [=](ChatDatabase& reader, qint64 last) {
             reader.findSentText(ChatDbGenerator::probeWords, handle, notYetStored(last));
         }},
        {QStringLiteral("findSentPicture"),
         [=](ChatDatabase& reader, qint64 last) {
             reader.findSentPicture(ChatDbGenerator::probePicture, handle, handedOver(last));
         }},
        {QStringLiteral("findSentPicture (not yet)"),
         [=](ChatDatabase& reader, qint64 last) {
             reader.findSentPicture(ChatDbGenerator::probePicture, handle, notYetStored(last));
         }},
        {QStringLiteral("lastService"),
         [](ChatDatabase& reader, qint64) {
             reader.lastService(HandleForms(QStringLiteral("+15551000001")));
         }},
        {QStringLiteral("ownNumber"), [](ChatDatabase& reader, qint64) { reader.ownNumber(); }},
    };
}

double sendCheckMilliseconds(ChatDatabase& reader, const SendCheck& check, int runs) {
    // Read from the database under test, since the small and the large one end at different rows,
    // and outside the timed work.
    const qint64 last = reader.lastRowId().value_or(0);
    return medianMilliseconds(runs, [&] { check.run(reader, last); });
}

}  // namespace

// Returns 1 when the large database could not be written or opened, and 0 otherwise.
int runChatDbBenchmark(const QStringList& arguments) {
    const BenchOptions options = BenchOptions::read(arguments);
    const qint64 messages = options.messages;
    const qint64 smaller = options.growthFrom;
    const int runs = options.runs;
    const QString& folder = options.folder;

    const QString path = benchDatabase(folder, messages);
    if (path.isEmpty()) return 1;
    auto opened = ChatDatabase::open(path);
    if (!opened) {
        err << "the database did not open\n";
        return 1;
    }
    ChatDatabase& reader = **opened;

    const ChatDbGenerator generator;
    const QString busyHandle = QStringLiteral("+15551000001");
    // Up to 500 guids from near the end of the table: with 1,000,000 messages the read starts
    // after 998,800, and with fewer than 1,200 it starts at 0. A failed read leaves the list
    // empty.
    QStringList guids;
    for (const ChatMessage& message :
         reader.messagesAfter(std::max<qint64>(0, messages - 1200), std::nullopt, 500)
             .value_or(std::vector<ChatMessage>{})) {
        guids.append(message.guid);
    }
    // The same guids as statement parameters, for the sqlite3 script; the reader takes the string
    // list.
    std::vector<Value> guidValues(guids.begin(), guids.end());
    const qint64 middle = messages / 2;
    // The sender's searches read above the newest row there was before the hand-over; the
    // sqlite3 program runs the reference statements, which read the whole table.
    const SentRowFilter handedOver{reader.lastRowId().value_or(0) - 2, {}};

    std::vector<Row> rows;
    // The opened database is dropped within the timed work, so this row includes closing it again.
    rows.push_back({QStringLiteral("open and probe"),
                    medianMilliseconds(runs, [&] { ChatDatabase::open(path); }),
                    openFloorMilliseconds(path, runs)});
    // Adds one row for a read and its reference statement, which must ask for the same thing for
    // the ratio to mean anything. The floor takes 5 rounds whatever `runs` is, as each round
    // starts two processes and runs the statement 20 times.
    auto measure = [&](const QString& name, const QString& sql, const std::vector<Value>& parameters,
                       const std::function<void()>& read) {
        rows.push_back({name, medianMilliseconds(runs, read),
                        floorMilliseconds(path, withLiterals(sql, parameters), 5)});
    };
    measure(QStringLiteral("messagesAfter (500)"), ChatStatements::messagesAfter(),
            {middle, nullptr, qint64(500)}, [&] { reader.messagesAfter(middle, std::nullopt, 500); });
    measure(QStringLiteral("lastService"), ChatStatements::lastService(), {busyHandle, busyHandle},
            [&] { reader.lastService(HandleForms(busyHandle)); });
    measure(QStringLiteral("findSentText"), ChatStatements::findSentText(),
            {ChatDbGenerator::probeHandle, ChatDbGenerator::probeHandle}, [&] {
                reader.findSentText(ChatDbGenerator::probeWords, HandleForms(ChatDbGenerator::probeHandle),
                                    handedOver);
            });
    measure(QStringLiteral("findSentPicture"), ChatStatements::findSentPicture(),
            {ChatDbGenerator::probeHandle, ChatDbGenerator::probeHandle, ChatDbGenerator::probePicture}, [&] {
                reader.findSentPicture(ChatDbGenerator::probePicture,
                                       HandleForms(ChatDbGenerator::probeHandle), handedOver);
            });
    measure(QStringLiteral("ownNumber"), ChatStatements::ownNumber(), {}, [&] { reader.ownNumber(); });
    // The statement is built for as many placeholders as there are guids, so its count and
    // `guidValues` have to match.
    measure(QStringLiteral("deliveredGuids (%1)").arg(guids.size()),
            ChatStatements::deliveredGuids(guids.size()), guidValues, [&] { reader.deliveredGuids(guids); });

    out << "Messages database reads on " << messages << " messages (median of " << runs << " runs)\n\n";
    out << QStringLiteral("read").leftJustified(24) << QStringLiteral("wickly ms").rightJustified(12)
        << QStringLiteral("sqlite3 ms").rightJustified(12) << QStringLiteral("ratio").rightJustified(9)
        << '\n';
    // A read of 0.05 ms beside a floor clamped to 0 gives 0.05 / 0.01 = 5, where the plain
    // quotient would divide by zero.
    double worst = 0;
    for (const Row& row : rows) {
        // Below the floor's resolution the ratio says nothing; count it from a hundredth of a millisecond.
        const double ratio = row.wickly / std::max(row.floor, 0.01);
        worst = std::max(worst, ratio);
        out << row.read.leftJustified(24) << fixedText(row.wickly, 12) << fixedText(row.floor, 12)
            << fixedText(ratio, 9, 2) << '\n';
    }

    // A growth size of 0, or one not below the main size, leaves out the second table. So does a
    // smaller database that does not open, without changing the exit status.
    if (smaller > 0 && smaller < messages) {
        const QString smallPath = benchDatabase(folder, smaller);
        auto small = ChatDatabase::open(smallPath);
        if (small) {
            out << "\nSend checks as the database grows (median ms; a sender polls every 2 s, up to 15 times "
                   "a text)\n\n";
            out << QStringLiteral("read").leftJustified(26) << QString::number(smaller).rightJustified(10)
                << QString::number(messages).rightJustified(12) << QStringLiteral("growth").rightJustified(9)
                << QStringLiteral("per text").rightJustified(12) << '\n';
            // The worst time comes from the large database alone. Growth from 0.004 ms to 0.03 ms
            // counts as 0.03 / 0.01 = 3, not 7.5.
            double worstMilliseconds = 0, worstGrowth = 0;
            for (const SendCheck& check : sendChecks()) {
                const double a = sendCheckMilliseconds(**small, check, runs);
                const double b = sendCheckMilliseconds(reader, check, runs);
                // Below a hundredth of a millisecond the growth is the timer's noise.
                const double growth = std::max(b, 0.01) / std::max(a, 0.01);
                worstMilliseconds = std::max(worstMilliseconds, b);
                worstGrowth = std::max(worstGrowth, growth);
                // The last column is the cost of a text that needs all 15 polls: 0.2 ms a check
                // makes 3 ms.
                out << check.read.leftJustified(26) << fixedText(a, 10) << fixedText(b, 12)
                    << fixedText(growth, 9, 2) << fixedText(15 * b, 12) << '\n';
            }
            const QLocale english(QLocale::English);
            out << "\nsend checks at " << english.toString(messages) << " messages: worst "
                << QString::number(worstMilliseconds, 'f', 3) << " ms, worst growth from "
                << english.toString(smaller) << ": " << QString::number(worstGrowth, 'f', 2) << '\n';
        }
    }
    out << "\nworst ratio to sqlite3: " << QString::number(worst, 'f', 2) << '\n';
    out.flush();
    return 0;
}
