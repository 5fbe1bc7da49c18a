#pragma once

#include <QString>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One bound statement parameter.
using SqlValue = std::variant<qint64, QString, std::nullptr_t>;

// Prepares `sql` on `connection`, binds `parameters` to ?1, ?2, …, steps every row through
// `readRow` and finalizes. Fails with SQLite's message.
std::expected<void, QString> runStatement(sqlite3* connection, const QString& sql,
                                          const std::vector<SqlValue>& parameters,
                                          const std::function<void(sqlite3_stmt*)>& readRow = {});

// A text column as UTF-8, none for NULL.
std::optional<QString> textColumn(sqlite3_stmt* statement, int column);
