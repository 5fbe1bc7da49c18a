// quillo-dev-server: a stand-in for Quillo's server on 127.0.0.1, for running Wickly against
// real state on one machine. Prints its base URL on the first line of standard output, then
// serves until it is interrupted or terminated.
#include "DevServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <thread>

// Options are checked first, then signals are blocked, the port is bound and the seed applied, and
// only then is the URL printed. The process ends with 2 for a bad number or seed, 1 when the port
// can't be bound and 0 once serve() has returned.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillo-dev-server"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A stand-in for Quillo's server on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port to listen on; 0 picks a free one."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("JSON file of contacts, texts and settings."),
                                  QStringLiteral("file"));
    const QCommandLineOption stateFile(QStringLiteral("state-file"),
                                       QStringLiteral("Write the state read here after every change."),
                                       QStringLiteral("path"));
    const QCommandLineOption lease(QStringLiteral("lease-seconds"),
                                   QStringLiteral("How long a claim holds a text."),
                                   QStringLiteral("seconds"), QStringLiteral("900"));
    const QCommandLineOption checkIn(QStringLiteral("check-in-seconds"),
                                     QStringLiteral("The delay between check-ins asked of the Mac."),
                                     QStringLiteral("seconds"), QStringLiteral("30"));
    const QCommandLineOption batch(QStringLiteral("claim-batch"),
                                   QStringLiteral("Most texts handed out by one claim."),
                                   QStringLiteral("count"), QStringLiteral("5"));
    const QCommandLineOption maxClaims(
        QStringLiteral("max-claims"),
        QStringLiteral("Claims after which a text whose lease ran out is abandoned."),
        QStringLiteral("count"), QStringLiteral("3"));
    parser.addOptions({port, seed, stateFile, lease, checkIn, batch, maxClaims});
    // process() ends the program itself on --help or an unknown option, so the code below sees
    // only parsed options.
    parser.process(application);

    // Exits instead of returning an error, so the assignments below need no checks. toInt() also
    // fails on text, on an empty value and on numbers too large for an int; "--claim-batch 0"
    // parses but falls below its least value of 1.
    auto number = [&](const QCommandLineOption& option, int least) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < least) {
            std::fprintf(stderr, "quillo-dev-server: --%s must be a whole number of at least %d\n",
                         qPrintable(option.names().first()), least);
            std::exit(2);
        }
        return value;
    };
    DevServer::Options options;
    options.port = number(port, 0);
    options.state.leaseSeconds = number(lease, 1);
    options.state.checkInSeconds = number(checkIn, 1);
    options.state.claimBatch = number(batch, 1);
    options.state.maxClaims = number(maxClaims, 1);
    // Without the option, options.stateFile keeps its default.
    if (parser.isSet(stateFile)) options.stateFile = parser.value(stateFile);

    // The signals are taken by one waiting thread, never by the server's threads.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Has to come before the server is made and the waiter starts: a new thread inherits the mask
    // of the thread that creates it, and sigwait() needs its signals blocked. In a thread that
    // left them unblocked, SIGINT or SIGTERM would take its default action and kill the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    DevServer server(options);
    // bind() returns 0 on failure, which is also why the chosen port is not read from
    // options.port: that may be 0 for "pick one".
    if (server.bind() == 0) {
        std::fprintf(stderr, "quillo-dev-server: cannot listen on 127.0.0.1 port %d\n", options.port);
        return 1;
    }
    if (parser.isSet(seed)) {
        QFile file(parser.value(seed));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "quillo-dev-server: cannot read the seed %s\n", qPrintable(file.fileName()));
            return 2;
        }
        // A returned value is the reason for the refusal; an empty result means the seed was
        // taken. This happens before the URL is printed, so whoever waits for that line finds the
        // seeded state.
        if (auto refused = server.seed(file.readAll())) {
            std::fprintf(stderr, "quillo-dev-server: the seed is refused: %s\n", qPrintable(*refused));
            return 2;
        }
    }
    std::printf("%s\n", qPrintable(server.base()));
    // Standard output into a pipe is buffered in full, so without the flush a parent process
    // waiting for the URL would not see it while the server runs.
    std::fflush(stdout);

    // Sleeps in sigwait() until SIGINT or SIGTERM arrives, then calls stop() from this ordinary
    // thread, free of the limits on code inside a signal handler. The main thread meanwhile stays
    // in serve().
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    server.serve();
    // serve() also ends when listening fails; the waiter then still waits for its signal.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // A std::thread destroyed while still joinable terminates the program, and the waiter uses
    // server and stopSignals by reference, so it must end before they do.
    waiter.join();
    return 0;
}
