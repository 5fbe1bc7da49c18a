#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// How the simulated Messages app behaves, read from wickly-messages-sim.json beside the
// database (docs/messages-simulator.md). A missing file means an app that sends everything.
struct SimConfig {
    // What happens to a send to a handle that matches `match` (a pattern with * and ?).
    struct HandleRule {
        QString match;
        QString outcome = QStringLiteral("sent");
        double rowAfter = 0;                   // seconds until the row is written at all
        double sentAfter = 0;                  // seconds until the row shows sent
        std::optional<double> deliveredAfter;  // seconds until it shows delivered; none: never
        // For "timeout", "hang" and "dies": whether Messages took the text all the same (by
        // default only for the last two).
        bool writeRow = false;
    };

    QString ownNumber = QStringLiteral("+15550001234");
    QString region = QStringLiteral("US");  // the Mac's: how Messages keeps a national number
    bool running = true;
    int automationStatus = 0;
    int iMessageAccounts = 1;
    int smsAccounts = 1;
    std::optional<int> accountCountError;
    QString administrator = QStringLiteral("allow");
    std::vector<HandleRule> handles;
    // The time Messages takes for now, set by a test that keeps Messages on its own clock; none:
    // the system clock.
    std::optional<QDateTime> now;

    static std::optional<SimConfig> read(const QString& path, QString* problem);
    // The first rule whose pattern matches `handle`; a plain send when none does.
    HandleRule ruleFor(const QString& handle) const;
    QDateTime currentTime() const;
};
