/*
 * Reads benchmark options from a command line, supplies a generated database file and times work
 * by its median. Options come first, because reading them also creates the folder that
 * benchDatabase writes into. An empty path from benchDatabase tells the caller to stop.
 */
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <optional>

namespace {

// Takes the number after the first `name`. A missing name, a name with nothing after it and text
// such as `abc` all give nothing, so read keeps its default.
std::optional<qint64> option(const QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    bool ok = false;
    const qint64 value = arguments.at(at + 1).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

}  // namespace

BenchOptions BenchOptions::read(const QStringList& arguments) {
    BenchOptions options;
    options.messages = option(arguments, QStringLiteral("--messages")).value_or(options.messages);
    options.growthFrom = option(arguments, QStringLiteral("--growth-from")).value_or(options.growthFrom);
    options.runs = static_cast<int>(option(arguments, QStringLiteral("--runs")).value_or(options.runs));
    const qsizetype dataAt = arguments.indexOf(QStringLiteral("--data"));
    options.folder = dataAt >= 0 && dataAt + 1 < arguments.size()
                         ? arguments.at(dataAt + 1)
                         : QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data");
    QDir().mkpath(options.folder);
    return options;
}

// The file name carries only the message count, so a changed generator takes effect only after the
// old file is deleted.
QString benchDatabase(const QString& folder, qint64 messages) {
    const QString path = QDir(folder).filePath(QStringLiteral("chat-%1.db").arg(messages));
    if (QFileInfo::exists(path)) return path;
    QTextStream err(stderr);
    err << "generating " << messages << " messages into " << path << " ...\n";
    err.flush();
    QElapsedTimer timer;
    timer.start();
    ChatDbGenerator generator;
    generator.messages = messages;
    if (auto written = generator.write(path); !written) {
        err << "could not write the database: " << written.error() << '\n';
        return {};
    }
    err << "generated in " << timer.elapsed() / 1000.0 << " s\n";
    return path;
}

// Sorts its own copy. An even count gives the upper middle value, so 1, 2, 3, 4 gives 3; `samples`
// must not be empty.
double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// `runs` must be at least 1, because median needs a sample.
double medianMilliseconds(int runs, const std::function<void()>& work) {
    std::vector<double> samples;
    work();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return median(samples);
}

QString fixedText(double value, int width, int decimals) {
    return QString::number(value, 'f', decimals).rightJustified(width);
}
