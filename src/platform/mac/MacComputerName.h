#pragma once

#include "platform/SystemTools.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// This Mac's name as the user set it in System Settings (Sharing), read with
// `/usr/sbin/scutil --get ComputerName`, untrimmed. None when scutil has none ("ComputerName: not
// set", status 1), cannot be started, fails, does not end within the time limit or prints what is
// not UTF-8.
QCoro::Task<std::optional<QString>> macComputerName(SystemTools tools);
