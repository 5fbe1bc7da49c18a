/*
 * Queues each script for its turn, asks the simulated Messages for an answer and sleeps out the
 * delay on the process's clock before returning it.
 */
#include "SimulatedScriptRunner.h"

#include "SimulatedMessages.h"

namespace {

// The runner's turn, given back however the run ends.
class Turn {
public:
    explicit Turn(TurnQueue& turns) : turns_(turns) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { turns_.give(); }

private:
    TurnQueue& turns_;
};

}  // namespace

MessagesError SimulatedScriptRunner::stopped() {
    return MessagesError{-1712, QStringLiteral("The script runner stopped before it answered.")};
}

QCoro::Task<Result<QString, MessagesError>> SimulatedScriptRunner::run(QString source) {
    // Keeps the runner alive across the awaits. Being declared before the turn, it is destroyed
    // after it, so turns_ still exists when the turn is given back.
    const auto self = shared_from_this();
    co_await turns_.take();
    const Turn turn(turns_);
    if (processEnded_) co_return std::unexpected(stopped());
    // Messages is asked before the wait, so a process that ends meanwhile never hears the result.
    const SimScriptAnswer answer = messages_.answer(source);
    if (answer.after > std::chrono::milliseconds::zero()) {
        const std::chrono::milliseconds wait = answer.after;
        const std::shared_ptr<CancelState> noCancel;
        const bool waited = co_await processClock_->sleep(wait, noCancel);
        if (!waited) {
            processEnded_ = true;
            co_return std::unexpected(stopped());
        }
    }
    Result<QString, MessagesError> result = answer.result;
    co_return result;
}
