#pragma once

#include "api/CheckInAnswer.h"

#include <QString>
#include <optional>

// The panel header's status line and the colour of its dot.
struct MenuStatus {
    enum class Dot { none, amber, green };

    static inline const QString notConnected =
        QStringLiteral("This Mac isn't connected to Quillo. Sign in again from Wickly.");
    static inline const QString cantReach = QStringLiteral("Wickly can't reach Quillo right now.");
    static inline const QString finishing =
        QStringLiteral("Wickly is finishing the text it is sending before it closes.");

    std::optional<QString> line;
    Dot dot = Dot::none;

    // `finishing`: Wickly is about to close and waits for the text in hand.
    static MenuStatus of(bool signedIn, bool unreachable, const std::optional<CheckInAnswer>& answer,
                         bool finishing);
    bool operator==(const MenuStatus&) const = default;
};
