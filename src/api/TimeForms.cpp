/*
 * Converts between Instant and ISO 8601 text. Reading checks the shape by pattern first, then the
 * ranges of date, clock and offset, and finally shifts the result to UTC.
 */
#include "TimeForms.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>

using namespace std::chrono;

QString sentTimeText(Instant time) {
    // floor rounds towards the past also before 1970: -0.5 s becomes -1, where a plain cast would
    // give 0.
    const auto seconds = floor<std::chrono::seconds>(time).time_since_epoch().count();
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

bool sentTimeCanSay(Instant time) {
    constexpr Instant first = sys_days(year(1) / January / 1);
    constexpr Instant last = sys_days(year(9999) / December / 31) + hours(23) + minutes(59) + seconds(59);
    // The bound lies one second past `last` because 23:59:59.9 still fits once its fraction is
    // dropped.
    return time >= first && time < last + seconds(1);
}

std::optional<Instant> receivedTime(QStringView text) {
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const auto match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime clock(number(4), number(5), number(6));
    // The pattern lets 2025-02-30 and a seconds value of 60 through; both are refused here.
    if (!date.isValid() || !clock.isValid()) return std::nullopt;
    qint64 offsetSeconds = 0;
    if (match.capturedView(8).isEmpty()) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59) return std::nullopt;
        // The offset is subtracted below: 12:00+02:00 gives 7200 and so 10:00Z.
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.capturedView(9) == u"-" ? -1 : 1);
    }
    const qint64 localSeconds = QDateTime(date, clock, QTimeZone::utc()).toSecsSinceEpoch();
    QString fraction = match.captured(7);
    // Padding on the right turns the digits into nanoseconds: "5" becomes 500000000, and no
    // fraction becomes 0.
    fraction = fraction.leftJustified(9, u'0');
    const auto nanos = nanoseconds(fraction.toLongLong());
    return Instant(
        duration_cast<Instant::duration>(std::chrono::seconds(localSeconds - offsetSeconds) + nanos));
}
