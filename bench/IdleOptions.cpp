/*
 * Reads the command line as pairs of name and value into options that start at their defaults, and
 * stops at the first pair it refuses with a message for the user. A repeated time or folder option
 * takes its last value, while a repeated --cases can only narrow the cases further.
 */
#include "IdleOptions.h"

#include <algorithm>

namespace {

std::expected<int, QString> wholeNumber(const QStringList& arguments, qsizetype at, int least) {
    bool ok = false;
    // When the option comes last, value() gives an empty string, which toInt refuses, so a missing
    // number gets the same message as a malformed one.
    const int value = arguments.value(at + 1).toInt(&ok);
    if (!ok || value < least || value > 24 * 3600)
        return std::unexpected(QStringLiteral("%1 takes a whole number of seconds from %2 to 86400")
                                   .arg(arguments.at(at))
                                   .arg(least));
    return value;
}

}  // namespace

std::expected<IdleOptions, QString> IdleOptions::read(const QStringList& arguments) {
    IdleOptions options;
    for (qsizetype at = 0; at < arguments.size(); at += 2) {
        const QString& name = arguments.at(at);
        if (name == u"--idle-seconds") {
            const auto seconds = wholeNumber(arguments, at, 1);
            if (!seconds) return std::unexpected(seconds.error());
            options.idle = std::chrono::seconds{*seconds};
        } else if (name == u"--after-close-seconds") {
            const auto seconds = wholeNumber(arguments, at, 0);
            if (!seconds) return std::unexpected(seconds.error());
            options.afterClose = std::chrono::seconds{*seconds};
        } else if (name == u"--cases") {
            std::vector<IdleCase> asked;
            // A missing or empty value splits into one empty word, which is refused.
            for (const QString& word : arguments.value(at + 1).split(u',')) {
                const std::optional<IdleCase> idleCase = idleCaseFromWord(word);
                if (!idleCase)
                    return std::unexpected(
                        QStringLiteral("--cases takes headless, widgets and closed, not \"%1\"").arg(word));
                asked.push_back(*idleCase);
            }
            // Erasing from the defaults keeps their order and ignores duplicates:
            // `closed,headless,closed` leaves headless, then closed.
            std::erase_if(options.cases,
                          [&](IdleCase c) { return std::ranges::find(asked, c) == asked.end(); });
        } else if (name == u"--logs" && at + 1 < arguments.size()) {
            options.logs = arguments.at(at + 1);
        } else {
            return std::unexpected(QStringLiteral("unknown option \"%1\"").arg(name));
        }
    }
    return options;
}

QString IdleOptions::usage() {
    return QStringLiteral(
        "wickly-bench idle [--cases headless,widgets,closed] [--idle-seconds N] [--after-close-seconds N] "
        "[--logs FOLDER]");
}
