#pragma once

#include <QString>
#include <variant>

// Why the Messages database could not answer: it did not open (SQLite's result code), or a
// statement failed (SQLite's message).
struct ChatDatabaseError {
    struct CannotOpen {
        int code = 0;
        bool operator==(const CannotOpen&) const = default;
    };
    struct Query {
        QString message;
        bool operator==(const Query&) const = default;
    };

    std::variant<CannotOpen, Query> reason;

    static ChatDatabaseError cannotOpen(int code) { return {CannotOpen{code}}; }
    static ChatDatabaseError query(QString message) { return {Query{std::move(message)}}; }
    bool operator==(const ChatDatabaseError&) const = default;
};
