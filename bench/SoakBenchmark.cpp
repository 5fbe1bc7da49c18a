/*
 * Sends thousands of texts through one headless Wickly process and compares its memory, open files
 * and threads early in the run with those at the end. The set-up goes in a fixed order: private
 * session, server, settings, simulated messages, then pairing with a Wickly that is stopped again.
 * Only then are the texts queued, the server's faults switched on and the measured Wickly started.
 * Progress comes from the lines Wickly prints, and the final counts from the server's state. The
 * result line goes to stdout and everything else to stderr; the exit status is 0 within the goals,
 * 1 beyond them, 2 on a failure and 130 when interrupted.
 */
#include "SoakBenchmark.h"

#include <unistd.h>

#include "EventWait.h"
#include "GroupProcess.h"
#include "PrivateSession.h"
#include "QuilloStandIn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrl>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Progress goes to stderr so that stdout carries the result line alone.
void soakSays(const QString& line) {
    QTextStream(stderr) << "soak: " << line << Qt::endl;
}

// What the soak reads of Wickly's process.
struct ProcessUse {
    qint64 residentKiB = 0;
    qsizetype files = 0;
    int threads = 0;

    // None when the process has no readable status. A field whose line is absent stays 0.
    static std::optional<ProcessUse> of(qint64 pid) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
        ProcessUse use;
        for (const QByteArray& line : status.readAll().split('\n')) {
            // The line looks like "VmRSS:    61440 kB": simplified() collapses the padding, so the
            // first word is the number. The kernel's kB here are units of 1024 bytes.
            if (line.startsWith("VmRSS:"))
                use.residentKiB = line.mid(6).simplified().split(' ').value(0).toLongLong();
            if (line.startsWith("Threads:")) use.threads = line.mid(8).trimmed().toInt();
        }
        // The entries are links, and those of sockets and pipes point at no real path. Qt lists
        // such dangling links only with QDir::System; without it they would be missing from the
        // count.
        use.files = QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                        .size();
        return use;
    }

    // The least of each over a few seconds of readings: a script under way holds its pipes, a
    // request its socket and a read the reader's thread, which a single reading may catch.
    static std::optional<ProcessUse> settled(qint64 pid, EventWait& wait) {
        // Twenty readings 250 ms apart take about 5 seconds. Each field keeps its own minimum, so
        // 40 files with 9 threads and then 38 files with 11 threads give 38 files and 9 threads, a
        // pair no single reading showed. None when the process has gone or the wait was cut short.
        std::optional<ProcessUse> least;
        for (int reading = 0; reading < 20; ++reading) {
            const auto use = of(pid);
            if (!use) return std::nullopt;
            if (!least) least = use;
            least->residentKiB = std::min(least->residentKiB, use->residentKiB);
            least->files = std::min(least->files, use->files);
            least->threads = std::min(least->threads, use->threads);
            if (!wait.pause(std::chrono::milliseconds(250))) return std::nullopt;
        }
        return least;
    }

    QString text() const {
        return QStringLiteral("%1 MiB resident, %2 open files, %3 threads")
            .arg(double(residentKiB) / 1024.0, 0, 'f', 1)
            .arg(files)
            .arg(threads);
    }
};

struct SoakOptions {
    int texts = 10'000;
    int first = 1'000;  // the texts after which the first reading is taken
    QString logs;

    static std::expected<SoakOptions, QString> read(const QStringList& arguments) {
        SoakOptions options;
        // Every option takes a value, so the loop moves two places each round. A value past the
        // end reads as an empty string, which fails as a number and as a folder alike. When an
        // option is repeated, the last one wins.
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString& name = arguments[i];
            const QString value = arguments.value(i + 1);
            bool number = false;
            if (name == u"--texts") {
                options.texts = value.toInt(&number);
            } else if (name == u"--first") {
                options.first = value.toInt(&number);
            } else if (name == u"--logs") {
                options.logs = value;
                number = !value.isEmpty();
            } else {
                return std::unexpected(QStringLiteral("unknown option %1").arg(name));
            }
            if (!number) return std::unexpected(QStringLiteral("%1 needs a value").arg(name));
            ++i;
        }
        // The two are checked together, after the defaults have been applied: "--texts 500" alone
        // is refused, because --first is still 1,000. The run relies on this order to have taken
        // its first reading before it finishes.
        if (options.first < 1 || options.texts <= options.first)
            return std::unexpected(
                QStringLiteral("--texts must be more than --first, and --first at least 1"));
        return options;
    }
};

// The two readings and the server's final counts, from which the verdict and the printed line are
// worked out.
struct SoakResult {
    int texts = 0;
    int checkIns = 0;
    ProcessUse first;
    ProcessUse last;

    // 60 MiB growing to 63 MiB gives 1.05. The floor of 1 KiB keeps a first reading of 0 from
    // dividing by zero.
    double memoryGrowth() const {
        return double(last.residentKiB) / double(std::max<qint64>(first.residentKiB, 1));
    }
    qsizetype filesAdded() const { return last.files - first.files; }
    int threadsAdded() const { return last.threads - first.threads; }
    // Memory may grow by a tenth, but a single file or thread more than at the first reading
    // fails. Ending with fewer is fine.
    bool withinGoals() const { return memoryGrowth() <= 1.1 && filesAdded() <= 0 && threadsAdded() <= 0; }

    QString line() const {
        // A negative number brings its own minus sign, so only zero and above get a plus: "+0",
        // "+3", "-2".
        return QStringLiteral("soak: %1 texts, %2 check-ins, memory growth %3x, files %4%5, threads %6%7")
            .arg(texts)
            .arg(checkIns)
            .arg(memoryGrowth(), 0, 'f', 2)
            .arg(filesAdded() < 0 ? "" : "+")
            .arg(filesAdded())
            .arg(threadsAdded() < 0 ? "" : "+")
            .arg(threadsAdded());
    }
};

// The soak's texts go to a hundred handles, the first fifty of them contacts, so that their
// conversations are copied too.
QString soakHandle(int index) {
    // The index wraps at 100 and is padded to four digits, so texts 7 and 107 both go to the
    // handle ending in 0007.
    return QStringLiteral("+1555010%1").arg(index % 100, 4, 10, QLatin1Char('0'));
}

// The contacts and limits the server starts with; the texts are queued once Wickly is paired.
QJsonObject seed(int count) {
    // The daily limit is twice the number of texts, 20,000 for the default 10,000, and the pace is
    // 0, so that the limits do not hold the run back.
    QJsonArray contacts;
    for (int i = 0; i < 50; ++i)
        contacts.append(QJsonObject{{"handle", soakHandle(i)}, {"name", QStringLiteral("Client %1").arg(i)}});
    return QJsonObject{
        {"contacts", contacts},
        {"limits", QJsonObject{{"dailyLimit", count * 2}, {"paceSeconds", 0}}},
        {"copying", QJsonObject{{"copying", true}, {"since", "2024-01-01T00:00:00Z"}}},
    };
}

// Texts `from` to `to` (not included).
QJsonArray soakTexts(int from, int to) {
    QJsonArray texts;
    // The number in the words makes each text different. Every tenth one, 0, 10, 20 and so on,
    // asks for sms.
    for (int i = from; i < to; ++i) {
        texts.append(
            QJsonObject{{"handle", soakHandle(i)},
                        {"words", QStringLiteral("Soak text %1: your rate is locked until Friday.").arg(i)},
                        {"service", i % 10 == 0 ? "sms" : "auto"},
                        {"from", "Journey"}});
    }
    return texts;
}

// Every handle sends, and is delivered two seconds later.
const QByteArray messagesConfiguration = R"({
  "ownNumber": "+15550001234",
  "handles": [{ "match": "*", "outcome": "sent", "deliveredAfter": 2 }]
})";

// The server's faults a Mac lives with and gets over by itself: errors before acting, and
// answers lost after acting. Sign-outs (a person must pair again) stay off.
const QJsonObject faults{{"seed", 7}, {"serverErrors", 0.02}, {"dropAfterAct", 0.02}};

// How many texts the server counted as not settled in the last "today:" line Wickly printed.
std::optional<int> lastWaiting(const QString& output) {
    // Multiline mode lets ^ and $ match at each line of the whole output. The closing full stop is
    // required, so a line that has only partly arrived does not match.
    static const QRegularExpression today(
        QStringLiteral(R"(^today: Today: \d+ sent, \d+ failed, (\d+) waiting\.$)"),
        QRegularExpression::MultilineOption);
    // Later matches overwrite earlier ones, so "today: Today: 120 sent, 3 failed, 877 waiting." as
    // the last such line gives 877. None until the first such line appears.
    std::optional<int> waiting;
    for (auto match = today.globalMatch(output); match.hasNext();)
        waiting = match.next().captured(1).toInt();
    return waiting;
}

// One soak from set-up to result, meant to run once. Each step returns its error text, and the
// first failure ends the run; the programs still held are then let go by their owners.
class SoakBenchmark final {
public:
    SoakBenchmark(SoakOptions options, QString programs, QString logs)
        : options_(std::move(options)), programs_(std::move(programs)), logs_(std::move(logs)) {}

    // Tells an interruption apart from a real failure, since an interrupted wait can surface from
    // run() as some other error.
    bool interrupted() const { return wait_.interrupted(); }

    std::expected<SoakResult, QString> run() {
        // Pairing is part of the set-up, so the process measured below starts fresh and already
        // paired.
        if (auto ready = setUp(); !ready) return std::unexpected(ready.error());
        // Queued once the pairing Wickly has gone: the measured one finds every text waiting.
        for (int from = 0; from < options_.texts; from += 500) {
            // Batches of 500 keep each request small, and the last one takes what is left: 1,200
            // texts go as 0 to 500, 500 to 1,000 and 1,000 to 1,200.
            const QJsonDocument texts(soakTexts(from, std::min(from + 500, options_.texts)));
            if (auto queued = server_->post(QStringLiteral("/dev/texts"), texts); !queued)
                return std::unexpected(queued.error());
        }
        // The faults come on only after pairing and queuing, because post() does not try again and
        // one dropped answer would end the run.
        if (auto on = server_->post(QStringLiteral("/dev/faults"), QJsonDocument(faults)); !on)
            return std::unexpected(on.error());
        auto started = startWickly({QStringLiteral("--headless")}, QStringLiteral("wickly"));
        if (!started) return std::unexpected(started.error());
        // The pointer in started keeps the process for the rest of the function, so leaving early
        // by any return also gives it up.
        const GroupProcess& wickly = **started;
        soakSays(QStringLiteral("sending %1 texts with the server's faults on").arg(options_.texts));

        SoakResult result;
        std::optional<ProcessUse> first;
        const auto began = steady_clock::now();
        auto lastSaid = began;
        while (true) {
            if (!wait_.pause(5s)) return std::unexpected(QStringLiteral("interrupted"));
            // Checked before the output is read, since the lines of a process that has ended would
            // never change again.
            if (!wickly.running())
                return std::unexpected(QStringLiteral("wickly ended: ") + wickly.errorTail());
            // The server's own count, as the menu shows it after each check-in: a state read of
            // thousands of texts is too slow for a busy server to answer every few seconds.
            const std::optional<int> waiting = lastWaiting(wickly.output());
            // Nothing has been reported yet, which is not the same as nothing waiting.
            if (!waiting) continue;
            // With 10,000 texts, 8,950 waiting means 1,050 settled, which is past the default
            // 1,000 and triggers the first reading. Failed texts count as settled too, as they no
            // longer wait.
            const int settled = options_.texts - *waiting;
            if (!first && settled >= options_.first) {
                // This takes about 5 seconds while the sending goes on, so the count printed with
                // it is the one from just before. It happens once, after Wickly has warmed up, so
                // that start-up growth is not counted.
                first = ProcessUse::settled(wickly.pid(), wait_);
                if (!first) return std::unexpected(QStringLiteral("wickly's process could not be read"));
                soakSays(QStringLiteral("after %1 texts: %2").arg(settled).arg(first->text()));
            }
            const auto now = steady_clock::now();
            if (now - lastSaid >= 60s) {
                lastSaid = now;
                soakSays(QStringLiteral("%1 of %2 texts settled after %3 s")
                             .arg(settled)
                             .arg(options_.texts)
                             .arg(duration_cast<seconds>(now - began).count()));
            }
            // --texts is more than --first, so the first reading has been taken by the time this
            // is reached, and it can be dereferenced below.
            if (settled >= options_.texts) break;
            // Tested after the finish, so a run whose last text settles in this very round still
            // succeeds.
            if (now - began > 40min)
                return std::unexpected(QStringLiteral("only %1 of %2 texts settled in 40 minutes")
                                           .arg(settled)
                                           .arg(options_.texts));
        }
        // Read the same way as the first, so that the two compare, and while Wickly still runs:
        // its /proc entries go with it, which is why it is stopped only at the very end.
        const auto last = ProcessUse::settled(wickly.pid(), wait_);
        if (!last) return std::unexpected(QStringLiteral("wickly's process could not be read"));
        writeOpenFiles(wickly.pid());
        soakSays(QStringLiteral("at the end: %1").arg(last->text()));
        // By now the state lists every text, so it gets 300 seconds in place of the default 10.
        auto state = server_->state(300s);
        if (!state) return std::unexpected(state.error());
        const QJsonObject counts = state->value(QStringLiteral("counts")).toObject();
        // The four outcomes are added up from the server's counts, so the printed number is what
        // the server recorded and not what was asked for.
        for (const char* outcome : {"sent", "failed", "not-imessage", "abandoned"})
            result.texts += counts.value(QLatin1String(outcome)).toInt();
        const QJsonArray devices = state->value(QStringLiteral("devices")).toArray();
        result.checkIns = devices.isEmpty() ? 0 : devices.last().toObject().value("checkIns").toInt();
        // A violation makes the whole run an error, with exit status 2, however good the memory
        // figures are.
        const int violations = state->value("violations").toObject().value("count").toInt();
        if (violations > 0)
            return std::unexpected(
                QStringLiteral("the server saw %1 wire-format violations").arg(violations));
        result.first = *first;
        result.last = *last;
        (*started)->stop(20s);
        return result;
    }

private:
    QString program(const QString& name) const { return QDir(programs_).filePath(name); }

    // What Wickly holds open at the end, one line each, for a growth to be told apart.
    void writeOpenFiles(qint64 pid) const {
        // Must run before Wickly is stopped, as the folder disappears with the process.
        const QDir folder(QStringLiteral("/proc/%1/fd").arg(pid));
        QStringList targets;
        for (const QString& fd : folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            // readlink adds no terminating zero and returns -1 on failure. Its length is therefore
            // passed on, raised to 0, so a descriptor closed since the listing gets a line with
            // its number and no target. Targets longer than 511 bytes are cut.
            char target[512] = {};
            const auto length =
                readlink(QFile::encodeName(folder.filePath(fd)).constData(), target, sizeof target - 1);
            targets.append(fd + QStringLiteral(" ") +
                           QString::fromLocal8Bit(target, std::max<ssize_t>(length, 0)));
        }
        (void)write(QDir(logs_).filePath(QStringLiteral("open-files.txt")),
                    targets.join(u'\n').toUtf8() + '\n');
    }

    // The order matters: the seed file must exist before the server starts, the settings need the
    // address the server has picked, and pairing needs all of it.
    std::expected<void, QString> setUp() {
        // Checked before anything starts, so that a missing build is reported at once and by name.
        for (const QString& name : {QStringLiteral("wickly"), QStringLiteral("quillo-dev-server"),
                                    QStringLiteral("wickly-messages-sim")}) {
            if (!QFileInfo(program(name)).isExecutable())
                return std::unexpected(
                    QStringLiteral("%1 is not built: cmake --build build --target wickly quillo-dev-server "
                                   "wickly-messages-sim")
                        .arg(program(name)));
        }
        auto session = PrivateSession::start(logs_, wait_);
        if (!session) return std::unexpected(session.error());
        session_ = std::move(*session);

        const QString seedPath = QDir(logs_).filePath(QStringLiteral("seed.json"));
        if (auto written = write(seedPath, QJsonDocument(seed(options_.texts)).toJson()); !written)
            return written;
        // Leases short enough that a claim whose answer was lost comes back within minutes.
        auto server = QuilloStandIn::start(
            program(QStringLiteral("quillo-dev-server")), seedPath, session_->environment(), logs_, wait_,
            {QStringLiteral("--check-in-seconds"), QStringLiteral("5"), QStringLiteral("--claim-batch"),
             QStringLiteral("100"), QStringLiteral("--lease-seconds"), QStringLiteral("120"),
             QStringLiteral("--max-claims"), QStringLiteral("5")});
        if (!server) return std::unexpected(server.error());
        server_ = std::move(*server);
        soakSays(QStringLiteral("Quillo stand-in at %1, home %2")
                     .arg(server_->base().toString(), session_->home()));

        // Lies in the private home, so the user's own settings are untouched. It has to be there
        // before the first Wickly starts, in pair().
        const QString settings = session_->home() + QStringLiteral("/.config/Quillo/Wickly.conf");
        if (auto written =
                write(settings, "[General]\nQuilloServer=" + server_->base().toString().toUtf8() + '\n');
            !written)
            return written;
        if (auto prepared = runToEnd(QStringLiteral("wickly-messages-sim"), {QStringLiteral("--prepare")},
                                     QStringLiteral("messages-prepare"));
            !prepared)
            return prepared;
        // Written after the --prepare run has ended, so this configuration replaces whatever that
        // run may have left at the path.
        const QString messages =
            session_->home() + QStringLiteral("/Library/Messages/wickly-messages-sim.json");
        if (auto written = write(messages, messagesConfiguration); !written) return written;
        return pair();
    }

    // Creates missing parent folders and replaces an existing file. A write that takes fewer bytes
    // than given is an error.
    static std::expected<void, QString> write(const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return std::unexpected(QStringLiteral("could not write %1").arg(path));
        return {};
    }

    // The caller owns the process it gets back. The log name differs between the pairing Wickly
    // and the measured one, which keeps their output apart.
    std::expected<std::unique_ptr<GroupProcess>, QString> startWickly(const QStringList& arguments,
                                                                      const QString& log) {
        return GroupProcess::start({
            .program = program(QStringLiteral("wickly")),
            .arguments = arguments,
            .environment = session_->environment(),
            .logFolder = logs_,
            .name = log,
            .input = {},
        });
    }

    std::expected<void, QString> runToEnd(const QString& name, const QStringList& arguments,
                                          const QString& log) {
        // For programs that do their work and end: anything but exit status 0 from a wait of 60
        // seconds is an error, reported with the end of the program's error output.
        auto started = GroupProcess::start({
            .program = program(name),
            .arguments = arguments,
            .environment = session_->environment(),
            .logFolder = logs_,
            .name = log,
            .input = {},
        });
        if (!started) return std::unexpected(started.error());
        if ((*started)->waitForExit(60s) != 0)
            return std::unexpected(
                QStringLiteral("%1 %2 failed: %3").arg(name, arguments.join(u' '), (*started)->errorTail()));
        return {};
    }

    // Pairs Wickly as a user does: the connect page it opens approves at once and redirects to
    // the quillomac callback, which a second wickly hands to the first.
    std::expected<void, QString> pair() {
        // This Wickly must stay up through the whole exchange, because the second one only passes
        // the callback on to it.
        auto started = startWickly({QStringLiteral("--headless")}, QStringLiteral("pairing-wickly"));
        if (!started) return std::unexpected(started.error());
        const GroupProcess& wickly = **started;
        QString page;
        // The whole output is searched again each time. The wait's own result is not needed: an
        // empty page afterwards means that the time ran out or that Wickly ended.
        wait_.until(60s, [&] {
            for (const QString& line : wickly.output().split(u'\n')) {
                if (line.startsWith(QStringLiteral("open ")) &&
                    line.contains(QStringLiteral("/mac/connect?")))
                    page = line.sliced(5).trimmed();
            }
            return !page.isEmpty() || !wickly.running();
        });
        if (page.isEmpty())
            return std::unexpected(QStringLiteral("the signed-out wickly opened no connect page: ") +
                                   wickly.errorTail());
        // The redirect is read and not followed, since its target is meant for Wickly and not for
        // an HTTP client.
        const auto callback = server_->redirectOf(QUrl(page));
        if (!callback) return std::unexpected(callback.error());
        if (auto handed = runToEnd(QStringLiteral("wickly"), {*callback}, QStringLiteral("pairing-callback"));
            !handed)
            return handed;
        const bool paired = wait_.until(
            90s,
            [&] {
                // mac() waits for its reply through this same wait_, so the two waits nest. A
                // state that could not be read counts as not yet paired and is asked for again;
                // only a first check-in proves the pairing.
                const auto mac = server_->mac();
                return !wickly.running() || (mac && *mac && (*mac)->checkIns > 0);
            },
            500ms);
        // The wait also succeeds when Wickly ends, so running has to be checked once more.
        if (!paired || !wickly.running())
            return std::unexpected(QStringLiteral("pairing: wickly never checked in: ") + wickly.errorTail());
        (*started)->stop(20s);
        soakSays(QStringLiteral("paired"));
        return {};
    }

    SoakOptions options_;
    QString programs_;
    QString logs_;
    // Members are destroyed in reverse order: the server goes first, while the session it runs in
    // and the wait it refers to still exist.
    EventWait wait_;
    std::unique_ptr<PrivateSession> session_;
    std::unique_ptr<QuilloStandIn> server_;
};

}  // namespace

int runSoakBenchmark(const QStringList& arguments) {
    QTextStream err(stderr);
    const auto options = SoakOptions::read(arguments);
    if (!options) {
        err << "wickly-bench soak: " << options.error()
            << "\nusage: wickly-bench soak [--texts N] [--first N] [--logs FOLDER]\n";
        return 2;
    }
    const QString programs = QCoreApplication::applicationDirPath();
    // The default folder lies beside the one that holds the programs, not in the current
    // directory.
    const QDir logs(options->logs.isEmpty() ? QDir(programs).filePath(QStringLiteral("../bench-soak"))
                                            : options->logs);
    QDir().mkpath(logs.path());
    // Output left by an earlier run would otherwise mix with this one's. Other files, such as
    // seed.json and open-files.txt, stay until they are written anew.
    for (const QString& old : logs.entryList({QStringLiteral("*.out"), QStringLiteral("*.err")}, QDir::Files))
        QFile::remove(logs.filePath(old));

    SoakBenchmark benchmark(*options, programs, logs.absolutePath());
    const auto result = benchmark.run();
    // Comes before the look at the result, so that an interruption is not reported as a failure.
    // 130 is the status shells give a program ended by Ctrl+C.
    if (benchmark.interrupted()) {
        err << "wickly-bench soak: interrupted\n";
        return 130;
    }
    if (!result) {
        err << "wickly-bench soak: " << result.error() << "\n(each program's output is in "
            << logs.absolutePath() << ")\n";
        return 2;
    }
    QTextStream(stdout) << result->line() << Qt::endl;
    // 1 is kept for a completed run that missed a goal, so a caller can tell it from a run that
    // failed.
    return result->withinGoals() ? 0 : 1;
}
