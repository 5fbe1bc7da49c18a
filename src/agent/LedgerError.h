#pragma once

#include <QString>

// Why the send ledger could not read or write: SQLite's message.
struct LedgerError {
    QString message;

    bool operator==(const LedgerError&) const = default;
};
