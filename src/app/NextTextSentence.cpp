/*
 * Words the time of the next text by its distance in calendar days. The server's time and `now`
 * are both brought into the given zone before their dates are compared, and the locale writes the
 * time and the date.
 */
#include "NextTextSentence.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

QDateTime inZone(Instant time, const QTimeZone& zone) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(milliseconds.count(), zone);
}

// The locale's long date without its year: weekday, month and day in the locale's order.
QString weekdayMonthDay(const QDate& date, const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Matches the year with the separators around it. "dddd, MMMM d, yyyy" loses ", yyyy" and
    // becomes "dddd, MMMM d"; "yyyy年M月d日dddd" loses "yyyy年" at its start.
    static const QRegularExpression year(QStringLiteral("[\\s,./-]*y+[年년]?[\\s,./-]*"));
    const QRegularExpressionMatch match = year.match(format);
    if (match.hasMatch()) {
        // With text on both sides, the match has swallowed the separators between them, so a space
        // must keep the neighbours apart; at either end nothing is needed.
        const bool inside = match.capturedStart() > 0 && match.capturedEnd() < format.size();
        format.replace(match.capturedStart(), match.capturedLength(),
                       inside ? QStringLiteral(" ") : QString());
    }
    return locale.toString(date, format);
}

}  // namespace

QString nextTextSentence(const QString& at, Instant now, const QLocale& locale, const QTimeZone& zone) {
    const auto when = receivedTime(at);
    if (!when) return QStringLiteral("The next text goes out soon.");
    const QDateTime local = inZone(*when, zone);
    // Days are the zone's calendar days, not spans of 24 hours: at 23:50, a text due at 00:10 is
    // "tomorrow".
    const QDate today = inZone(now, zone).date();
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    if (local.date() == today) return QStringLiteral("The next text goes out at ") + time + u'.';
    if (local.date() == today.addDays(1))
        return QStringLiteral("The next text goes out tomorrow at ") + time + u'.';
    // Any other date ends here, including one before today.
    return QStringLiteral("The next text goes out on ") + weekdayMonthDay(local.date(), locale) +
           QStringLiteral(" at ") + time + u'.';
}
