/*
 * Turns each case into its command-line word and back, with one switch as the source of both, and
 * gives the closed case a fuller title for print.
 */
#include "IdleCase.h"

QString idleCaseWord(IdleCase idleCase) {
    switch (idleCase) {
        case IdleCase::headless:
            return QStringLiteral("headless");
        case IdleCase::widgets:
            return QStringLiteral("widgets");
        case IdleCase::closed:
            return QStringLiteral("closed");
    }
    return {};
}

std::optional<IdleCase> idleCaseFromWord(QStringView word) {
    // Matches are exact and case-sensitive; an empty word names no case.
    for (const IdleCase idleCase : {IdleCase::headless, IdleCase::widgets, IdleCase::closed}) {
        if (word == idleCaseWord(idleCase)) return idleCase;
    }
    return std::nullopt;
}

QString idleCaseTitle(IdleCase idleCase) {
    return idleCase == IdleCase::closed ? QStringLiteral("after the window closed") : idleCaseWord(idleCase);
}
