#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// The computer's name as the user set it, untrimmed; none when the system has none.
// Linux: the pretty host name from /etc/machine-info, else the host name. A Mac: scutil's
// ComputerName (MacComputerName.h).
QCoro::Task<std::optional<QString>> systemComputerName();

// The Linux name: the pretty host name, else the host name.
std::optional<QString> linuxComputerName();

// The PRETTY_HOSTNAME of a machine-info file (shell-style assignments); none when the file or
// the key is missing.
std::optional<QString> prettyHostName(const QString& machineInfoPath);
