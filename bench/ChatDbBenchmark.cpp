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
    for (std::size_t i = parameters.size(); i >= 1; --i) {
        QString literal;
        if (const auto* number = std::get_if<qint64>(&parameters[i - 1])) {
            literal = QString::number(*number);
        } else if (const auto* text = std::get_if<QString>(&parameters[i - 1])) {
            literal = u'\'' + QString(*text).replace(u'\'', QStringLiteral("''")) + u'\'';
        } else {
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
    timer.start();
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), path});
    sqlite.write(script.toUtf8());
    sqlite.closeWriteChannel();
    sqlite.waitForFinished(-1);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The sqlite3 program's own time for one statement: a process that runs it `repeats` times
// less one that only loads the schema, divided by `repeats`.
double floorMilliseconds(const QString& path, const QString& statement, int runs) {
    constexpr int repeats = 20;
    const QString baseline =
        QStringLiteral(".output /dev/null\n") + ChatStatements::probe() + QStringLiteral(";\n");
    QString repeated = baseline;
    for (int i = 0; i < repeats; ++i)
        repeated += statement + QStringLiteral(";\n");
    std::vector<double> base, full;
    for (int i = 0; i < runs; ++i) {
        base.push_back(cliMilliseconds(path, baseline));
        full.push_back(cliMilliseconds(path, repeated));
    }
    return std::max(0.0, (median(full) - median(base)) / repeats);
}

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

struct Row {
    QString read;
    double wickly;
    double floor;
};

// Times the two checks a sender repeats every 2 seconds after each send, on one file.
std::pair<double, double> sendChecks(ChatDatabase& reader, int runs) {
    const Instant since = Instant(std::chrono::seconds(ChatDbGenerator{}.endsAt - 5));
    const double text = medianMilliseconds(
        runs, [&] { reader.findSentText(ChatDbGenerator::probeWords, ChatDbGenerator::probeHandle, since); });
    const double picture = medianMilliseconds(runs, [&] {
        reader.findSentPicture(ChatDbGenerator::probePicture, ChatDbGenerator::probeHandle, since);
    });
    return {text, picture};
}

}  // namespace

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
    const qint64 since = secondsSince2001(Instant(std::chrono::seconds(generator.endsAt - 5)));
    const QString busyHandle = QStringLiteral("+15551000001");
    QStringList guids;
    for (const ChatMessage& message :
         reader.messagesAfter(std::max<qint64>(0, messages - 1200), std::nullopt, 500)
             .value_or(std::vector<ChatMessage>{})) {
        guids.append(message.guid);
    }
    std::vector<Value> guidValues(guids.begin(), guids.end());
    const qint64 middle = messages / 2;

    std::vector<Row> rows;
    rows.push_back({QStringLiteral("open and probe"),
                    medianMilliseconds(runs, [&] { ChatDatabase::open(path); }),
                    openFloorMilliseconds(path, runs)});
    auto measure = [&](const QString& name, const QString& sql, const std::vector<Value>& parameters,
                       const std::function<void()>& read) {
        rows.push_back({name, medianMilliseconds(runs, read),
                        floorMilliseconds(path, withLiterals(sql, parameters), 5)});
    };
    measure(QStringLiteral("messagesAfter (500)"), ChatStatements::messagesAfter(),
            {middle, nullptr, qint64(500)}, [&] { reader.messagesAfter(middle, std::nullopt, 500); });
    measure(QStringLiteral("lastService"), ChatStatements::lastService(), {busyHandle, busyHandle},
            [&] { reader.lastService(busyHandle); });
    measure(QStringLiteral("findSentText"), ChatStatements::findSentText(),
            {since, ChatDbGenerator::probeHandle, ChatDbGenerator::probeHandle}, [&] {
                reader.findSentText(ChatDbGenerator::probeWords, ChatDbGenerator::probeHandle,
                                    Instant(std::chrono::seconds(generator.endsAt - 5)));
            });
    measure(
        QStringLiteral("findSentPicture"), ChatStatements::findSentPicture(),
        {since, ChatDbGenerator::probeHandle, ChatDbGenerator::probeHandle, ChatDbGenerator::probePicture},
        [&] {
            reader.findSentPicture(ChatDbGenerator::probePicture, ChatDbGenerator::probeHandle,
                                   Instant(std::chrono::seconds(generator.endsAt - 5)));
        });
    measure(QStringLiteral("ownNumber"), ChatStatements::ownNumber(), {}, [&] { reader.ownNumber(); });
    measure(QStringLiteral("deliveredGuids (%1)").arg(guids.size()),
            ChatStatements::deliveredGuids(guids.size()), guidValues, [&] { reader.deliveredGuids(guids); });

    out << "Messages database reads on " << messages << " messages (median of " << runs << " runs)\n\n";
    out << QStringLiteral("read").leftJustified(24) << QStringLiteral("wickly ms").rightJustified(12)
        << QStringLiteral("sqlite3 ms").rightJustified(12) << QStringLiteral("ratio").rightJustified(9)
        << '\n';
    double worst = 0;
    for (const Row& row : rows) {
        // Below the floor's resolution the ratio says nothing; count it from a hundredth of a millisecond.
        const double ratio = row.wickly / std::max(row.floor, 0.01);
        worst = std::max(worst, ratio);
        out << row.read.leftJustified(24) << fixedText(row.wickly, 12) << fixedText(row.floor, 12)
            << fixedText(ratio, 9, 2) << '\n';
    }

    if (smaller > 0 && smaller < messages) {
        const QString smallPath = benchDatabase(folder, smaller);
        auto small = ChatDatabase::open(smallPath);
        if (small) {
            const auto [smallText, smallPicture] = sendChecks(**small, runs);
            const auto [largeText, largePicture] = sendChecks(reader, runs);
            out << "\nSend checks as the database grows (median ms; a sender polls every 2 s, up to 15 times "
                   "a text)\n\n";
            out << QStringLiteral("read").leftJustified(24) << QString::number(smaller).rightJustified(12)
                << QString::number(messages).rightJustified(12) << QStringLiteral("growth").rightJustified(9)
                << QStringLiteral("per text").rightJustified(12) << '\n';
            auto line = [&](const QString& name, double a, double b) {
                out << name.leftJustified(24) << fixedText(a, 12) << fixedText(b, 12)
                    << fixedText(b / std::max(a, 0.001), 9, 2) << fixedText(15 * b, 12) << '\n';
            };
            line(QStringLiteral("findSentText"), smallText, largeText);
            line(QStringLiteral("findSentPicture"), smallPicture, largePicture);
        }
    }
    out << "\nworst ratio to sqlite3: " << QString::number(worst, 'f', 2) << '\n';
    out.flush();
    return 0;
}
