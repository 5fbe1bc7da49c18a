#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The ways Wickly idles that the idle benchmark measures.
enum class IdleCase {
    headless,  // `wickly --headless`, beside bare-core
    widgets,   // beside a system tray, its window never opened, beside bare-tray
    closed     // beside a system tray, after its window showed a page and closed, beside bare-tray
};

// The word that names the case on the command line, and the case a word names.
QString idleCaseWord(IdleCase idleCase);
std::optional<IdleCase> idleCaseFromWord(QStringView word);

// The case's words in the table and the verdict line.
QString idleCaseTitle(IdleCase idleCase);
