#pragma once

#include <QString>
#include <optional>

// The computer's name as the user set it, untrimmed; none when the system has none.
// Linux: the pretty host name from /etc/machine-info, else the host name.
// (A Mac asks System Configuration for the computer name instead.)
std::optional<QString> systemComputerName();

// The PRETTY_HOSTNAME of a machine-info file (shell-style assignments); none when the file or
// the key is missing.
std::optional<QString> prettyHostName(const QString& machineInfoPath);
