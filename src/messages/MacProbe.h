#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

// The three system probes the Mac checks use.
class MacProbe {
public:
    struct CommandOutput {
        int status = 0;
        QString output;  // standard output as UTF-8; empty when it was not valid UTF-8
    };

    virtual ~MacProbe() = default;

    // Whether this app may send Apple events to Messages: 0 allowed, -1743 refused, -1744 not
    // asked yet, -600 Messages not running, anything else unknown.
    virtual QCoro::Task<int> automationStatus() = 0;
    // The number of enabled Messages accounts of a service ("iMessage" or "SMS"); none on failure.
    virtual QCoro::Task<std::optional<int>> enabledAccountCount(QString service) = 0;
    // Runs a system program; none when it cannot be started or does not finish in time.
    virtual QCoro::Task<std::optional<CommandOutput>> runCommand(QString path, QStringList arguments) = 0;
};
