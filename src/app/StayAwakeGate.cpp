/*
 * Guards the fix with a running flag and the time of its last end, failed or not.
 */
#include "StayAwakeGate.h"

StayAwakeGate::StayAwakeGate(std::shared_ptr<ScriptRunner> scripts, MonotonicNow now)
    : scripts_(std::move(scripts)), now_(std::move(now)) {}

QCoro::Task<Result<void, StayAwakeError>> StayAwakeGate::run() {
    // Keeps the gate alive across the await, since its members are written afterwards.
    const auto self = shared_from_this();
    if (running_ || (lastEnded_ && now_() - *lastEnded_ < quietTime)) {
        co_return std::unexpected(
            StayAwakeError{droppedNumber, QStringLiteral("The power settings were asked for moments ago.")});
    }
    running_ = true;
    auto fixed = co_await stayAwake(*scripts_);
    running_ = false;
    lastEnded_ = now_();
    co_return fixed;
}
