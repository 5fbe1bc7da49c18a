#pragma once

#include "agent/Agent.h"
#include "messages/ScriptRunner.h"

#include <memory>

// An Agent on the live Mac: Messages through `scripts`, the Messages database in the user's
// Library, the system clock, the live Mac checks, this Mac's facts, the picture stage and the
// process's send ledger.
std::shared_ptr<Agent> makeLiveAgent(std::shared_ptr<const APIClient> client,
                                     std::shared_ptr<ScriptRunner> scripts,
                                     std::shared_ptr<SendLedger> ledger);
