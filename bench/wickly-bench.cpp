// Wickly's benchmarks. Speed and memory goals are checked here, never in timed tests.
#include "ChatDbBenchmark.h"
#include "CopyBenchmark.h"
#include "IdleBenchmark.h"
#include "IdleOptions.h"
#include "SoakBenchmark.h"

#include <QCoreApplication>
#include <QTextStream>

// Constructs the application first, because QCoreApplication::arguments() needs it. The second
// argument picks the benchmark, and mid(2) hands it what follows: `soak --texts 500` passes on
// `--texts 500`. The benchmark's result becomes the exit code.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    if (mode == u"chatdb") return runChatDbBenchmark(arguments.mid(2));
    if (mode == u"copy") return runCopyBenchmark(arguments.mid(2));
    if (mode == u"idle") return runIdleBenchmark(arguments.mid(2));
    if (mode == u"soak") return runSoakBenchmark(arguments.mid(2));
    // With no argument, value(1) gives an empty string, which matches no mode and ends here too.
    QTextStream(stderr)
        << "usage: wickly-bench chatdb|copy [--messages N] [--growth-from N] [--runs N] [--data FOLDER]\n"
        << "       " << IdleOptions::usage() << '\n'
        << "       wickly-bench soak [--texts N] [--first N] [--logs FOLDER]\n";
    return 2;
}
