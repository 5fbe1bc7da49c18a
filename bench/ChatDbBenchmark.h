#pragma once

#include <QStringList>

// `wickly-bench chatdb`: times each read of the Messages database reader, and opening it,
// beside the sqlite3 program running the reference statement on the same file (the floor), then
// the bounded reads a send makes on a smaller and this database.
int runChatDbBenchmark(const QStringList& arguments);
