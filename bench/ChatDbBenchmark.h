#pragma once

#include <QStringList>

// `wickly-bench chatdb`: times each read of the Messages database reader, and opening it,
// beside the sqlite3 program running the same statement on the same file (the floor).
int runChatDbBenchmark(const QStringList& arguments);
