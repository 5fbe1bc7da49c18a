#pragma once

#include <QStringList>

// `wickly-bench soak`: a paired, headless Wickly sends 10,000 texts at pace 0 against
// quillo-dev-server (a check-in every 5 seconds, copying on, the server's faults on: errors and
// answers dropped after acting) and the Messages simulator, in a user of its own. Its resident
// memory, open files and threads are read after 1,000 texts and again once every text has
// settled; it ends with "soak: T texts, C check-ins, memory growth Gx, files +F, threads +H".
// Exits 0 when the memory grew at most 1.1 times and no file nor thread was added, 1 when one
// grew more, 2 when the set-up failed or the texts did not settle.
//
//     wickly-bench soak [--texts N] [--first N] [--logs FOLDER]
int runSoakBenchmark(const QStringList& arguments);
