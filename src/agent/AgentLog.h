#pragma once

#include <QLoggingCategory>

// The Agent's log: what went wrong that no report or screen tells, with its reason.
Q_DECLARE_LOGGING_CATEGORY(agentLog)
