#pragma once

#include "api/TimeForms.h"

#include <QString>
#include <QUrl>
#include <optional>

class QSettings;

// The Mac page the user was on when a bridge action sent them elsewhere (the Full Disk Access
// settings), so that the next launch can take them back there. Stored once, used once.
struct ResumePage {
    static inline const QString key = QStringLiteral("QuilloForMacResumePage");

    QString page;  // a path under "/mac/", with its query as written
    Instant at;

    // Reads and removes the stored page; anything unreadable is none.
    static std::optional<ResumePage> load(QSettings& defaults);
    // None unless `url` is a Mac page other than the window hand-off "/mac/open".
    static std::optional<ResumePage> make(const QUrl& url, Instant at);
    void save(QSettings& defaults) const;

    // {"page": text, "at": seconds since 2001-01-01T00:00:00Z, with fractions}.
    QByteArray toJson() const;
    static std::optional<ResumePage> fromJson(const QByteArray& json);

    bool operator==(const ResumePage&) const = default;
};
