#pragma once

#include "api/CheckInAnswer.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <optional>

// The panel header's status line and the colour of its dot.
struct MenuStatus {
    enum class Dot { none, amber, green };

    static inline const QString notConnected =
        QStringLiteral("This Mac isn't connected to Quillo. Sign in again from Wickly.");
    static inline const QString cantReach = QStringLiteral("Wickly can't reach Quillo right now.");
    static inline const QString finishing =
        QStringLiteral("Wickly is finishing the text it is sending before it closes.");
    static inline const QString cantKeepRecords =
        QStringLiteral("Wickly can't keep its records on this Mac, so it isn't sending: %1.");
    static inline const QString messagesNotAnswering =
        QStringLiteral("Messages isn't answering. Wickly will try again at %1.");

    std::optional<QString> line;
    Dot dot = Dot::none;

    // `finishing`: Wickly is about to close and waits for the text in hand. `recordsProblem`: why
    // the send ledger cannot be written, while it cannot. `messagesRetryAt`: when Wickly tries a
    // Messages that isn't answering again, shown in `locale`'s time format in `zone`.
    static MenuStatus of(bool signedIn, bool unreachable, const std::optional<CheckInAnswer>& answer,
                         bool finishing, const std::optional<QString>& recordsProblem = std::nullopt,
                         const std::optional<Instant>& messagesRetryAt = std::nullopt,
                         const QLocale& locale = QLocale::system(),
                         const QTimeZone& zone = QTimeZone::systemTimeZone());
    bool operator==(const MenuStatus&) const = default;
};
