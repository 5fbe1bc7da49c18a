#pragma once

#include "IdleCase.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <expected>
#include <vector>

// The command line of `wickly-bench idle`.
struct IdleOptions {
    std::chrono::seconds idle{60};
    // How long Wickly idles after its window closed before the idle time begins: five minutes,
    // and a margin for what it may put off until then.
    std::chrono::seconds afterClose{330};
    std::vector<IdleCase> cases{IdleCase::headless, IdleCase::widgets, IdleCase::closed};
    QString logs;  // where each program's output is kept; empty for build/bench-idle

    // The cases come in the order above, whatever the order asked.
    static std::expected<IdleOptions, QString> read(const QStringList& arguments);
    static QString usage();
};
