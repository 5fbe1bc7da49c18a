/*
 * Measures what turning one batch of 500 rows into an upload costs beyond reading the rows. It
 * hashes a list of contacts, builds a matcher from the hashes, then times the read alone, the read
 * with matching, and the JSON writing of a finished batch.
 */
#include "CopyBenchmark.h"

#include "BenchSupport.h"
#include "agent/CopyBatchFrom.h"
#include "messages/ChatDatabase.h"

#include <QJsonDocument>
#include <QTextStream>

int runCopyBenchmark(const QStringList& arguments) {
    const BenchOptions options = BenchOptions::read(arguments);
    const QString path = benchDatabase(options.folder, options.messages);
    if (path.isEmpty()) return 1;
    auto opened = ChatDatabase::open(path);
    if (!opened) return 1;
    ChatDatabase& reader = **opened;

    // 5,000 contacts, hashed as the server would: every other handle of the database, and as
    // many numbers that never wrote.
    QStringList hashes;
    const QStringList handles = ChatDbGenerator::handleNames(ChatDbGenerator{}.handles);
    // Even places keep the database's handle and odd ones get an unknown number, such as
    // `+17771000001` for 1. The e-mail handles sit at places ending in 9, so the matching contacts
    // are all phone numbers.
    for (qsizetype i = 0; i < handles.size(); ++i) {
        const QString contact = i % 2 == 0 ? handles.at(i) : QStringLiteral("+1777%1").arg(1'000'000 + i);
        // The salt must equal the matcher's below, or no hash would match. Each contact must yield
        // a key, as the result is used unchecked.
        hashes.append(
            ContactMatcher::handleHash(QStringLiteral("bench-salt"), *ContactMatcher::handleKey(contact)));
    }
    const ContactMatcher matcher(QStringLiteral("bench-salt"), hashes);
    const qint64 middle = options.messages / 2;

    std::size_t copied = 0;
    const double read =
        medianMilliseconds(options.runs, [&] { reader.messagesAfter(middle, std::nullopt, 500); });
    // This includes the read, so the matching alone is the difference between the two times.
    const double batch = medianMilliseconds(options.runs, [&] {
        const auto rows = reader.messagesAfter(middle, std::nullopt, 500);
        copied = copyBatchFrom(*rows, matcher).messages.size();
    });
    // Prepares the batch outside the timing, so that the next figure covers only the JSON.
    const auto rows = reader.messagesAfter(middle, std::nullopt, 500);
    const CopyBatch upload = copyBatchFrom(*rows, matcher);
    const double body = medianMilliseconds(
        options.runs, [&] { QJsonDocument(upload.toJson()).toJson(QJsonDocument::Compact); });

    QTextStream out(stdout);
    out << "Copying one batch of 500 rows from " << options.messages << " messages with " << hashes.size()
        << " contact hashes (median of " << options.runs << " runs; " << copied << " rows copied)\n\n";
    out << QStringLiteral("step").leftJustified(36) << QStringLiteral("ms").rightJustified(10) << '\n';
    out << QStringLiteral("read alone").leftJustified(36) << fixedText(read, 10) << '\n';
    out << QStringLiteral("read, match and build the batch").leftJustified(36) << fixedText(batch, 10)
        << '\n';
    out << QStringLiteral("write the batch as JSON").leftJustified(36) << fixedText(body, 10) << '\n';
    // A read of 2 ms and a batch of 3 ms print 1.50; 1.00 would mean that matching cost nothing.
    out << "\nmatching and building cost: " << QString::number(batch / std::max(read, 0.001), 'f', 2)
        << " times the read alone\n";
    return 0;
}
