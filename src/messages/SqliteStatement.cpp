/*
 * Runs one SQL statement from text to finalization and turns text columns into QString. The
 * statement handle lives inside runStatement alone; a readRow callback sees it between two steps
 * and can read the current row through textColumn.
 */
#include "SqliteStatement.h"

#include <QStringDecoder>

#include <sqlite3.h>

std::expected<void, QString> runStatement(sqlite3* connection, const QString& sql,
                                          const std::vector<SqlValue>& parameters,
                                          const std::function<void(sqlite3_stmt*)>& readRow) {
    // SQLite's message belongs to the connection's latest call, so this is read before another
    // call on the connection can replace it.
    const auto failure = [connection] {
        return std::unexpected(QString::fromUtf8(sqlite3_errmsg(connection)));
    };
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(connection, text.constData(), -1, &statement, nullptr) != SQLITE_OK ||
        !statement) {
        // After a failed prepare the pointer is null, and finalizing null does nothing. SQL that
        // is empty or only a comment prepares without error yet gives no statement, and counts as
        // a failure too.
        sqlite3_finalize(statement);
        return failure();
    }
    int index = 1;
    for (const SqlValue& parameter : parameters) {
        if (const auto* number = std::get_if<qint64>(&parameter)) {
            sqlite3_bind_int64(statement, index, *number);
        } else if (const auto* string = std::get_if<QString>(&parameter)) {
            // Bound by length: a NUL inside the text is part of it, not its end.
            const QByteArray utf8 = string->toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 is gone before
            // the first step.
            sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()),
                              SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(statement, index);
        }
        ++index;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        if (readRow) readRow(statement);
    }
    std::expected<void, QString> outcome;
    if (step != SQLITE_DONE) outcome = failure();
    sqlite3_finalize(statement);
    return outcome;
}

std::optional<QString> textColumn(sqlite3_stmt* statement, int column) {
    // The text is fetched before its byte count, so that the count is that of the UTF-8 form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text) return std::nullopt;
    // Unlike QString::fromUtf8, keeps a leading U+FEFF: it is one of the stored text's characters.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(QByteArrayView(text, sqlite3_column_bytes(statement, column)));
}
