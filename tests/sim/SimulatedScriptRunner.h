#pragma once

#include "agent/AgentClock.h"
#include "async/TurnQueue.h"
#include "messages/ScriptRunner.h"

#include <memory>

class SimulatedMessages;

// One Wickly process's script runner, talking to the simulated Messages app. Scripts run one
// at a time; each waits its answer on the process's clock. Once a wait shows that the process
// has ended, this and every later script answers at once, as a runner that stopped, and no
// script reaches Messages any more.
class SimulatedScriptRunner final : public ScriptRunner,
                                    public std::enable_shared_from_this<SimulatedScriptRunner> {
public:
    SimulatedScriptRunner(SimulatedMessages& messages, std::shared_ptr<AgentClock> processClock)
        : messages_(messages), processClock_(std::move(processClock)) {}

    QCoro::Task<Result<QString, MessagesError>> run(QString source) override;

    // What the live runner answers when its osascript ends before it answered.
    static MessagesError stopped();

private:
    SimulatedMessages& messages_;
    std::shared_ptr<AgentClock> processClock_;
    TurnQueue turns_;
    bool processEnded_ = false;
};
