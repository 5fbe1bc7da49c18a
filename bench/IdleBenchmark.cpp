#include "IdleBenchmark.h"

#include "EventWait.h"
#include "GroupProcess.h"
#include "IdleOptions.h"
#include "IdleReport.h"
#include "PrivateSession.h"
#include "ProcessTree.h"
#include "QuilloStandIn.h"
#include "TrayWatcher.h"
#include "TreeUsage.h"
#include "VirtualDisplay.h"
#include "WindowWatch.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QUrl>
#include <csignal>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Progress goes to standard error, flushed line by line, which leaves standard output to the
// report alone.
void say(const QString& line) {
    QTextStream(stderr) << "idle: " << line << Qt::endl;
}

QString titles(const std::vector<WindowWatch::Window>& windows) {
    QStringList names;
    for (const WindowWatch::Window& window : windows)
        names.append(u'"' + window.title + u'"');
    return names.join(QStringLiteral(", "));
}

// One run of the benchmark: the user it runs in, the stand-in server, and, for the cases with
// widgets, the display, the tray and the watch on the display's windows. They go in the
// reverse order, the user last, taking every process and folder with it.
class IdleBenchmark final {
public:
    IdleBenchmark(IdleOptions options, QString programs, QString logs)
        : options_(std::move(options)), programs_(std::move(programs)), logs_(std::move(logs)) {}

    // Tells an interruption from a real failure: both reach the caller of run() as an error,
    // because an interrupted wait looks like one that timed out.
    bool interrupted() const { return wait_.interrupted(); }

    // Measures the cases in the order given. A case that fails ends the run, and the measurements
    // taken before it are not returned.
    std::expected<IdleReport, QString> run() {
        if (auto ready = setUp(); !ready) return std::unexpected(ready.error());
        IdleReport report;
        for (const IdleCase idleCase : options_.cases) {
            say(QStringLiteral("%1: starting").arg(idleCaseTitle(idleCase)));
            auto measured = measure(idleCase);
            if (!measured)
                return std::unexpected(idleCaseTitle(idleCase) + QStringLiteral(": ") + measured.error());
            report.measurements.push_back(*measured);
        }
        return report;
    }

private:
    QString program(const QString& name) const { return QDir(programs_).filePath(name); }

    // Every case but the headless one has widgets, so a run of only that case needs no display,
    // tray or window watch.
    bool needsDisplay() const {
        return std::ranges::any_of(options_.cases, [](IdleCase c) { return c != IdleCase::headless; });
    }

    // The order matters: the server runs in the session's environment, the settings need the
    // server's address, pairing needs the settings, and each case needs the pairing. The display
    // comes last because pairing runs headless.
    std::expected<void, QString> setUp() {
        // All programs are checked before anything starts, so a missing build shows up at once and
        // not after the pairing or halfway through the cases.
        for (const QString& name : {QStringLiteral("wickly"), QStringLiteral("quillo-dev-server"),
                                    QStringLiteral("wickly-messages-sim"), QStringLiteral("bare-core"),
                                    QStringLiteral("bare-tray")}) {
            if (!QFileInfo(program(name)).isExecutable())
                return std::unexpected(
                    QStringLiteral("%1 is not built: cmake --build build --target wickly quillo-dev-server "
                                   "wickly-messages-sim bare-core bare-tray")
                        .arg(program(name)));
        }
        auto session = PrivateSession::start(logs_, wait_);
        if (!session) return std::unexpected(session.error());
        session_ = std::move(*session);

        // An account with its limits and nothing queued: Wickly checks in, finds nothing to
        // send, and idles.
        const QString seed = QDir(logs_).filePath(QStringLiteral("seed.json"));
        QFile seedFile(seed);
        if (!seedFile.open(QIODevice::WriteOnly) ||
            seedFile.write(R"({"limits": {"dailyLimit": 100, "paceSeconds": 1}})") < 0)
            return std::unexpected(QStringLiteral("could not write %1").arg(seed));
        // Closing writes out what QFile still buffers; the server is a separate process and could
        // otherwise find the file empty.
        seedFile.close();
        auto server = QuilloStandIn::start(program(QStringLiteral("quillo-dev-server")), seed,
                                           session_->environment(), logs_, wait_);
        if (!server) return std::unexpected(server.error());
        server_ = std::move(*server);
        say(QStringLiteral("Quillo stand-in at %1, home %2")
                .arg(server_->base().toString(), session_->home()));

        // Written under the session's home, where the programs started below run, and only now
        // because the server's address is known once it is up.
        const QString settings = session_->home() + QStringLiteral("/.config/Quillo/Wickly.conf");
        QDir().mkpath(QFileInfo(settings).path());
        QFile settingsFile(settings);
        if (!settingsFile.open(QIODevice::WriteOnly) ||
            settingsFile.write("[General]\nQuilloServer=" + server_->base().toString().toUtf8() + '\n') < 0)
            return std::unexpected(QStringLiteral("could not write %1").arg(settings));
        // Closed before any wickly starts, for the same reason as the seed.
        settingsFile.close();

        if (auto prepared = runToEnd(QStringLiteral("wickly-messages-sim"), {QStringLiteral("--prepare")},
                                     QStringLiteral("messages-prepare"));
            !prepared)
            return prepared;
        if (auto paired = pair(); !paired) return paired;
        // Without a widget case `display_`, `tray_` and `windows_` stay null, and only code on the
        // display path may use them.
        if (needsDisplay()) return openDisplay();
        return {};
    }

    // A short program of the set-up, run to its end with success.
    std::expected<void, QString> runToEnd(const QString& name, const QStringList& arguments,
                                          const QString& log, bool withDisplay = false) {
        auto started = GroupProcess::start({
            .program = program(name),
            .arguments = arguments,
            .environment = environment(withDisplay),
            .logFolder = logs_,
            .name = log,
            .input = {},
        });
        if (!started) return std::unexpected(started.error());
        // No status means it was still running after 60 s and -1 means it crashed; both differ
        // from 0 and count as failure. On return the handle goes out of scope, which stops a
        // program that is still running.
        const std::optional<int> status = (*started)->waitForExit(60s);
        if (status != 0)
            return std::unexpected(
                QStringLiteral("%1 %2 failed: %3").arg(name, arguments.join(u' '), (*started)->errorTail()));
        return {};
    }

    // A program under test sees the session's user, the display when it has one, and nothing
    // of the benchmark's own environment.
    QProcessEnvironment environment(bool withDisplay) const {
        QProcessEnvironment environment = session_->environment();
        // Needs openDisplay() to have succeeded, as `display_` is null until then.
        if (withDisplay) environment.insert(QStringLiteral("DISPLAY"), display_->name());
        // Chromium's sandbox cannot start as root (CI, a container); elsewhere it stays on.
        if (geteuid() == 0)
            environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox"));
        return environment;
    }

    // Starts a Wickly that keeps running and returns without waiting for it to be ready. The
    // caller owns the handle, and dropping it stops the process.
    std::expected<std::unique_ptr<GroupProcess>, QString> startWickly(const QStringList& arguments,
                                                                      bool withDisplay, const QString& log) {
        return GroupProcess::start({
            .program = program(QStringLiteral("wickly")),
            .arguments = arguments,
            .environment = environment(withDisplay),
            .logFolder = logs_,
            .name = log,
            .input = {},
        });
    }

    // Pairs Wickly as a user does: the connect page it opens in the browser approves at once
    // and redirects to the quillomac callback, which the browser hands to a second wickly.
    std::expected<void, QString> pair() {
        // Started without a display, this Wickly writes the page to open as a line on its standard
        // output, where the wait below picks it up.
        auto started = startWickly({QStringLiteral("--headless")}, false, QStringLiteral("pairing-wickly"));
        if (!started) return std::unexpected(started.error());
        const GroupProcess& wickly = **started;
        QString page;
        // The wait also ends when wickly does, so a crash is reported without sitting out the 60
        // s. Its result is not needed: an empty `page` afterwards covers a timeout, an early end
        // and an interruption alike.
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
        // Plays the browser's part: it asks for the page and takes the address the server
        // redirects to, without following it.
        const auto callback = server_->redirectOf(QUrl(page));
        if (!callback) return std::unexpected(callback.error());
        if (!callback->startsWith(QStringLiteral("quillomac://")))
            return std::unexpected(QStringLiteral("the connect page sent the browser to %1").arg(*callback));
        // The second wickly gets the callback as its argument and must exit with success within
        // runToEnd's limit, while the first one keeps running and is the one expected to check in.
        if (auto handed = runToEnd(QStringLiteral("wickly"), {*callback}, QStringLiteral("pairing-callback"));
            !handed)
            return handed;
        // The server is new, so any check-in at all is beyond 0.
        if (auto checked = waitForCheckIn(wickly, 0); !checked)
            return std::unexpected(QStringLiteral("pairing: ") + checked.error());
        // The pairing Wickly is stopped here because each case starts one of its own. Those do not
        // pair again; they rely on what this one left in the session.
        say(QStringLiteral("paired"));
        (*started)->stop(20s);
        return {};
    }

    // Waits for the server to count a check-in beyond `before`: proof that this wickly holds
    // a token the server knows.
    std::expected<void, QString> waitForCheckIn(const GroupProcess& wickly, int before) {
        // Set inside the wait when the server cannot be asked, so that its own error is reported
        // and not a general timeout.
        std::optional<QString> failure;
        const bool checkedIn = wait_.until(
            90s,
            [&] {
                const auto mac = server_->mac();
                if (!mac) failure = mac.error();
                // Ends the wait on a server error, on wickly's end or on a new check-in; the tests
                // below sort out which it was. `!mac` has to come first, since the later terms
                // read the answer, and the answer itself may still hold no Mac.
                return !mac || !wickly.running() || (*mac && (*mac)->checkIns > before);
            },
            500ms);
        if (failure) return std::unexpected(*failure);
        if (!wickly.running()) return std::unexpected(QStringLiteral("wickly ended: ") + wickly.errorTail());
        if (!checkedIn)
            return std::unexpected(
                QStringLiteral("wickly never checked in with the dev server, so it is not paired"));
        return {};
    }

    // The count to pass to waitForCheckIn, read before the new Wickly starts. If earlier runs left
    // it at 3, only a fourth check-in proves that the new one is connected. A server error or an
    // unknown Mac counts as 0.
    int checkInsSoFar() {
        const auto mac = server_->mac();
        return mac && *mac ? (*mac)->checkIns : 0;
    }

    // Has to finish before any program with widgets starts: they look for the tray on the
    // session's bus, and the window watch needs the display's name.
    std::expected<void, QString> openDisplay() {
        auto display = VirtualDisplay::start(session_->environment(), logs_, wait_);
        if (!display) return std::unexpected(display.error());
        display_ = std::move(*display);
        auto tray = TrayWatcher::serve(session_->bus());
        if (!tray) return std::unexpected(tray.error());
        tray_ = std::move(*tray);
        auto windows = WindowWatch::connect(display_->name());
        if (!windows) return std::unexpected(windows.error());
        windows_ = std::move(*windows);
        say(QStringLiteral("display %1 with a stand-in system tray").arg(display_->name()));
        return {};
    }

    // Beside the tray, Wickly started as the login item starts it, so that it opens no window.
    std::expected<void, QString> expectTrayRoad(const GroupProcess& wickly) {
        // The process tree is read anew at each look, because helper processes come and go while
        // wickly starts. Testing for its end as well turns a crash into a prompt error.
        const bool shown = wait_.until(
            60s, [&] { return !wickly.running() || tray_->hasIconFrom(ProcessTree::of(wickly.pid())); });
        if (!wickly.running()) return std::unexpected(QStringLiteral("wickly ended: ") + wickly.errorTail());
        if (!shown) return std::unexpected(QStringLiteral("wickly put no icon in the system tray"));
        // Asked only after the icon is there, when wickly has come far enough to have chosen
        // between tray and window.
        if (const auto windows = windows_->shownBy(ProcessTree::of(wickly.pid())); !windows.empty())
            return std::unexpected(
                QStringLiteral(
                    "wickly showed a window (%1) though it was started beside a tray as a login item")
                    .arg(titles(windows)));
        return {};
    }

    // Opens the main window as a user does, by starting Wickly again, waits until it has shown
    // Quillo's page and settled, then closes it as a window manager's close button does.
    std::expected<void, QString> showAndCloseWindow(const GroupProcess& wickly) {
        // The page count is taken before the window opens; taken later, it could already include
        // the page waited for below, and that wait would run out.
        const auto mac = server_->mac();
        if (!mac || !*mac) return std::unexpected(QStringLiteral("the dev server knows no Mac"));
        const int pagesBefore = (*mac)->pagesServed;
        // This second wickly is given the display and no arguments. It must end by itself with
        // success, leaving the window to the Wickly already running, whose process tree is
        // searched next.
        if (auto reopened = runToEnd(QStringLiteral("wickly"), {}, QStringLiteral("closed-reopen"), true);
            !reopened)
            return reopened;
        const ProcessTree tree = ProcessTree::of(wickly.pid());
        if (!wait_.until(60s, [&] { return !windows_->mappedBy(tree).empty(); }))
            return std::unexpected(QStringLiteral("the main window did not open"));
        // A window on the display does not prove that a page was loaded, so the server's count
        // must rise too. An error from the server only means another look half a second later.
        const bool served = wait_.until(
            120s,
            [&] {
                const auto now = server_->mac();
                return now && *now && (*now)->pagesServed > pagesBefore;
            },
            500ms);
        if (!served)
            return std::unexpected(QStringLiteral("the main window asked the dev server for no page"));
        // The page arrived; it has rendered once its processes fall quiet.
        if (!waitUntilQuiet(wickly.pid(), 60s))
            say(QStringLiteral("the window's processes did not fall quiet within 60 s; closing it anyway"));
        // The result is the number of windows asked to close; 0 means there was none left to ask.
        if (windows_->askToClose(ProcessTree::of(wickly.pid())) == 0)
            return std::unexpected(QStringLiteral("the main window was gone before it was closed"));
        if (!wait_.until(30s, [&] { return windows_->mappedBy(ProcessTree::of(wickly.pid())).empty(); }))
            return std::unexpected(QStringLiteral("the main window did not close when asked"));
        say(QStringLiteral("the window showed Quillo's page and closed; waiting %1 s")
                .arg(options_.afterClose.count()));
        // Wickly may end during this pause and start a successor. That is no failure here;
        // measure() looks at it next.
        if (!wait_.pause(options_.afterClose)) return std::unexpected(QStringLiteral("interrupted"));
        if (const auto windows = windows_->mappedBy(ProcessTree::of(wickly.pid())); !windows.empty())
            return std::unexpected(QStringLiteral("a window (%1) opened again").arg(titles(windows)));
        return {};
    }

    // The Wickly that a quiet relaunch started, once the one it replaced has ended.
    std::optional<qint64> relaunchedWickly() {
        // The new process is not the benchmark's child, so it is found by the path of its program.
        // Exactly one match is required: two mean that the old one has not gone yet, none that the
        // new one has not started.
        std::optional<qint64> found;
        wait_.until(60s, [&] {
            const std::vector<qint64> running = ProcessTree::running(program(QStringLiteral("wickly")));
            if (running.size() == 1) found = running.front();
            return found.has_value();
        });
        return found;
    }

    // SIGTERM, and SIGKILL should it not end within a minute (it finishes the text in hand first).
    void endProcess(qint64 pid) {
        ::kill(pid, SIGTERM);
        // Signal 0 delivers nothing and only tells whether the process can still be signalled,
        // which serves for a process that is not a child. After an interruption the wait gives up
        // at once, so SIGKILL follows SIGTERM directly.
        if (!wait_.until(60s, [&] { return ::kill(pid, 0) != 0; })) ::kill(pid, SIGKILL);
    }

    // Whether the process tree came to use less than a twentieth of a core.
    bool waitUntilQuiet(qint64 pid, std::chrono::seconds limit) {
        // Less than 100 ms of CPU time within 2 s is under 5 percent of one core. Changing the
        // window means changing the 100 below with it.
        constexpr auto window = 2s;
        return wait_.until(
            limit,
            [&] {
                const qint64 before = TreeUsage::of(pid).cpuMilliseconds;
                // Each look lasts a whole window, which already spaces the looks out; that is why
                // the interval passed below is 0.
                if (!wait_.pause(window)) return false;
                return TreeUsage::of(pid).cpuMilliseconds - before < 100;
            },
            0ms);
    }

    // Starts the program Wickly is compared with, in the same environment, and returns it only
    // once it idles, so that its start-up stays out of the measured stretch. On an error the
    // handle is dropped and the program stopped.
    std::expected<std::unique_ptr<GroupProcess>, QString> startBare(IdleCase idleCase) {
        const bool withDisplay = idleCase != IdleCase::headless;
        const QString name = withDisplay ? QStringLiteral("bare-tray") : QStringLiteral("bare-core");
        auto started = GroupProcess::start({
            .program = program(name),
            .arguments = {},
            .environment = environment(withDisplay),
            .logFolder = logs_,
            .name = idleCaseWord(idleCase) + u'-' + name,
            .input = {},
        });
        if (!started) return started;
        const GroupProcess& bare = **started;
        // Whether it still runs is asked again after the wait, because the wait also ends when the
        // program does, even one that had already written "idling".
        if (!wait_.until(
                30s, [&] { return bare.output().contains(QStringLiteral("idling")) || !bare.running(); }) ||
            !bare.running())
            return std::unexpected(QStringLiteral("%1 did not start: %2").arg(name, bare.errorTail()));
        if (withDisplay) {
            // Read once without waiting, so bare-tray has to write its tray line no later than
            // "idling".
            if (!bare.output().contains(QStringLiteral("tray available: yes")))
                return std::unexpected(QStringLiteral("Qt sees no system tray beside the stand-in watcher"));
            if (!wait_.until(30s, [&] { return tray_->hasIconFrom(ProcessTree::of(bare.pid())); }))
                return std::unexpected(QStringLiteral("bare-tray put no icon in the system tray"));
        }
        return started;
    }

    // Takes one case from a fresh Wickly to its numbers. The order of the steps counts: check-in,
    // tray, window, relaunch and the bare program all come before the first sample, so that their
    // work is not taken for idling.
    std::expected<IdleMeasurement, QString> measure(IdleCase idleCase) {
        const bool withDisplay = idleCase != IdleCase::headless;
        // Read before wickly starts, or its first check-in could already be in the count and the
        // wait would hold out for a second one.
        const int checkIns = checkInsSoFar();
        const QStringList arguments = withDisplay ? QStringList{QStringLiteral("--login-item")}
                                                  : QStringList{QStringLiteral("--headless")};
        auto started =
            startWickly(arguments, withDisplay, idleCaseWord(idleCase) + QStringLiteral("-wickly"));
        if (!started) return std::unexpected(started.error());
        const GroupProcess& wickly = **started;
        if (auto checked = waitForCheckIn(wickly, checkIns); !checked)
            return std::unexpected(checked.error());
        if (withDisplay) {
            if (auto road = expectTrayRoad(wickly); !road) return std::unexpected(road.error());
        }
        // The Wickly measured: after its window stayed closed five minutes, the one it relaunched.
        qint64 measured = wickly.pid();
        if (idleCase == IdleCase::closed) {
            if (auto closed = showAndCloseWindow(wickly); !closed) return std::unexpected(closed.error());
            // An ended Wickly has either replaced itself or failed; a successor within the wait
            // tells the two apart. If it is still running, `measured` keeps its process id and the
            // same process is measured.
            if (!wickly.running()) {
                const std::optional<qint64> relaunched = relaunchedWickly();
                if (!relaunched)
                    return std::unexpected(QStringLiteral("wickly ended after its window closed: ") +
                                           wickly.errorTail());
                measured = *relaunched;
                say(QStringLiteral("wickly relaunched quietly after its window closed (process %1)")
                        .arg(measured));
                // The successor has only just started, and its start-up work would count as
                // idling. If it stays busy the case goes on all the same, with a note in the
                // progress output.
                if (!waitUntilQuiet(measured, 60s))
                    say(QStringLiteral("the relaunched wickly did not fall quiet within 60 s"));
            }
        }
        // The relaunched Wickly is no child of the benchmark's: it is ended here however this ends.
        const std::shared_ptr<void> endRelaunched(nullptr, [&](void*) {
            if (measured != wickly.pid()) endProcess(measured);
        });
        // A successor has no GroupProcess to ask, so it is probed with signal 0.
        const auto alive = [&] {
            return measured == wickly.pid() ? wickly.running() : ::kill(measured, 0) == 0;
        };
        auto bare = startBare(idleCase);
        if (!bare) return std::unexpected(bare.error());

        say(QStringLiteral("%1: idling %2 s").arg(idleCaseTitle(idleCase)).arg(options_.idle.count()));
        // CPU time is a running total, so only the difference counts: 1,200 ms before and 1,450 ms
        // after make 250 ms of idling cost. Both programs are sampled around the same pause, so
        // other load on the machine meets both.
        const TreeUsage wicklyBefore = TreeUsage::of(measured);
        const TreeUsage bareBefore = TreeUsage::of((*bare)->pid());
        if (!wait_.pause(options_.idle)) return std::unexpected(QStringLiteral("interrupted"));
        // Checked before the second sample, as a process that has ended has no memory left to
        // report and would pass for a very frugal one.
        if (!alive())
            return std::unexpected(QStringLiteral("wickly ended while idling: ") + wickly.errorTail());
        if (!(*bare)->running())
            return std::unexpected(QStringLiteral("the bare program ended while idling"));
        const TreeUsage wicklyAfter = TreeUsage::of(measured);
        const TreeUsage bareAfter = TreeUsage::of((*bare)->pid());
        // Memory and process counts come from the sample after the pause; the first sample serves
        // only the CPU difference.
        const IdleMeasurement measurement{
            .idleCase = idleCase,
            .wickly = wicklyAfter,
            .bare = bareAfter,
            .wicklyCpuMilliseconds = wicklyAfter.cpuMilliseconds - wicklyBefore.cpuMilliseconds,
            .bareCpuMilliseconds = bareAfter.cpuMilliseconds - bareBefore.cpuMilliseconds,
        };
        // A window that came up while idling would make the numbers those of another state, so the
        // case fails. The widgets case opened none on purpose and asks shownBy; the closed case
        // did, and asks mappedBy, as showAndCloseWindow does to see it gone.
        if (withDisplay) {
            const ProcessTree tree = ProcessTree::of(measured);
            const auto windows =
                idleCase == IdleCase::widgets ? windows_->shownBy(tree) : windows_->mappedBy(tree);
            if (!windows.empty())
                return std::unexpected(
                    QStringLiteral("wickly showed a window (%1) while idling").arg(titles(windows)));
        }
        say(QStringLiteral("%1: wickly %2 kB in %3 processes, bare %4 kB")
                .arg(idleCaseTitle(idleCase))
                .arg(measurement.wickly.residentKb)
                .arg(measurement.wickly.processes)
                .arg(measurement.bare.residentKb));
        (*bare)->stop();
        (*started)->stop(20s);
        // Both programs are stopped by now, and a relaunched Wickly is ended on return, so the
        // next case does not meet one still running and hand over to it.
        return measurement;
    }

    IdleOptions options_;
    QString programs_;
    QString logs_;
    // Shared by all waits here and lent to the session, the server and the display when they
    // start; declared ahead of them, it is destroyed after them.
    EventWait wait_;
    std::unique_ptr<PrivateSession> session_;
    std::unique_ptr<QuilloStandIn> server_;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<TrayWatcher> tray_;
    std::unique_ptr<WindowWatch> windows_;
};

}  // namespace

// Exits with 0 when the report is within the goal, 1 when it is not, 2 for bad arguments or a run
// that failed, and 130 when interrupted, the shell's usual 128 plus SIGINT.
int runIdleBenchmark(const QStringList& arguments) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto options = IdleOptions::read(arguments);
    if (!options) {
        err << "wickly-bench idle: " << options.error() << "\nusage: " << IdleOptions::usage() << '\n';
        return 2;
    }
    const QString programs = QCoreApplication::applicationDirPath();
    // The output of every program it ran stays to look at; only the last run's.
    const QDir logs(options->logs.isEmpty() ? QDir(programs).filePath(QStringLiteral("../bench-idle"))
                                            : options->logs);
    QDir().mkpath(logs.path());
    // Only the programs' output files are removed; the seed in the same folder is overwritten by
    // the next set-up.
    for (const QString& old : logs.entryList({QStringLiteral("*.out"), QStringLiteral("*.err")}, QDir::Files))
        QFile::remove(logs.filePath(old));

    // The folder is passed as an absolute path, so it means the same place whatever directory a
    // program is started in.
    IdleBenchmark benchmark(*options, programs, logs.absolutePath());
    const auto report = benchmark.run();
    // Tested before the error, since an interrupted run also returns one, such as a check-in that
    // never came, and that would mislead.
    if (benchmark.interrupted()) {
        err << "wickly-bench idle: interrupted\n";
        return 130;
    }
    if (!report) {
        err << "wickly-bench idle: " << report.error() << "\n(each program's output is in "
            << logs.absolutePath() << ")\n";
        return 2;
    }
    out << "\nResident memory after " << options->idle.count()
        << " s of idling (VmRSS summed over each program's processes), and the CPU time used meanwhile\n\n"
        << report->table() << '\n'
        << report->verdictLine() << Qt::endl;
    return report->withinGoal() ? 0 : 1;
}
