#pragma once

#include <QString>
#include <QStringView>
#include <chrono>
#include <optional>

// A point in wall-clock time, to the microsecond: fine enough for every pace and window, and
// wide enough (hundreds of thousands of years) for any date a database may hold.
using Instant = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The form of every time the Mac writes: ISO 8601 internet date-time in UTC with "Z" and no
// fractional seconds, for example 2025-03-04T15:06:07Z. Fractions of a second are dropped.
QString sentTimeText(Instant time);

// Whether the form can write `time`: from 0001-01-01T00:00:00Z through 9999-12-31T23:59:59Z.
bool sentTimeCanSay(Instant time);

// Reads a time the server wrote: ISO 8601 internet date-time with a "Z" or numeric offset,
// with or without fractional seconds. None when the text is not such a time.
std::optional<Instant> receivedTime(QStringView text);
