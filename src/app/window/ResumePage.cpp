/*
 * Turns a page's URL and a time into one JSON value in the settings, and back again. A page passes
 * make's filter, is written by save, and at a later launch is taken out by load, which leaves
 * nothing for the launch after.
 */
#include "ResumePage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <cmath>

namespace {

// The reference date the stored time counts from: 2001-01-01T00:00:00Z.
constexpr std::chrono::seconds referenceDate{978'307'200};

// Keeps fractions: half a second past 00:01:30 on the reference day gives 90.5, and earlier times
// are negative.
double secondsSinceReference(Instant at) {
    const auto since = at.time_since_epoch() - referenceDate;
    return std::chrono::duration<double>(since).count();
}

std::optional<Instant> instantFrom(double seconds) {
    // No time this application wrote lies 30,000 years from 2001; a little under 300,000
    // years away the microsecond count would overflow.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e12) return std::nullopt;
    // The range check has to come first, since casting NaN or an oversized double to an integer
    // count is undefined.
    const auto since =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(seconds));
    return Instant(referenceDate + since);
}

}  // namespace

std::optional<ResumePage> ResumePage::load(QSettings& defaults) {
    const QVariant stored = defaults.value(key);
    if (!stored.isValid()) return std::nullopt;
    // Removed before parsing, so an unreadable value is dropped too.
    defaults.remove(key);
    return fromJson(stored.toByteArray());
}

std::optional<ResumePage> ResumePage::make(const QUrl& url, Instant at) {
    if (!url.isValid()) return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    // Compared decoded, so a percent-encoded spelling of the hand-off page is refused as well.
    if (!path.startsWith(QStringLiteral("/mac/")) || path == QStringLiteral("/mac/open")) return std::nullopt;
    QString page = path;
    // The path is kept decoded but the query encoded, and a fragment is dropped:
    // "/mac/a%20b?q=c%20d#x" becomes "/mac/a b?q=c%20d".
    if (url.hasQuery()) page += u'?' + url.query(QUrl::FullyEncoded);
    return ResumePage{page, at};
}

void ResumePage::save(QSettings& defaults) const {
    defaults.setValue(key, toJson());
}

QByteArray ResumePage::toJson() const {
    return QJsonDocument(QJsonObject{{"page", page}, {"at", secondsSinceReference(at)}})
        .toJson(QJsonDocument::Compact);
}

std::optional<ResumePage> ResumePage::fromJson(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) return std::nullopt;
    const QJsonValue page = document.object().value(QStringLiteral("page"));
    const QJsonValue at = document.object().value(QStringLiteral("at"));
    if (!page.isString() || !at.isDouble()) return std::nullopt;
    const auto instant = instantFrom(at.toDouble());
    if (!instant) return std::nullopt;
    return ResumePage{page.toString(), *instant};
}
