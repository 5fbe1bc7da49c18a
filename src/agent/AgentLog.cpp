/*
 * Defines the logging category that code including the header writes to.
 */
#include "AgentLog.h"

Q_LOGGING_CATEGORY(agentLog, "wickly.agent")
