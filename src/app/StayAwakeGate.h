#pragma once

#include "async/Result.h"
#include "messages/ScriptRunner.h"
#include "messages/StayAwake.h"

#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Lets one stay-awake fix run at a time, and none within a minute of the last one's end. Each
// fix is an administrator prompt that holds the process's script turn until it is answered, so
// a page that asks for it again and again must not queue prompts ahead of every send.
class StayAwakeGate : public std::enable_shared_from_this<StayAwakeGate> {
public:
    using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::seconds quietTime{60};
    // The number of the error a dropped request answers.
    static constexpr int droppedNumber = 0;

    explicit StayAwakeGate(std::shared_ptr<ScriptRunner> scripts,
                           MonotonicNow now = &std::chrono::steady_clock::now);

    // Runs the fix, or answers at once with a `droppedNumber` error when one is under way or
    // the last one ended less than `quietTime` ago.
    QCoro::Task<Result<void, StayAwakeError>> run();

private:
    std::shared_ptr<ScriptRunner> scripts_;
    MonotonicNow now_;
    bool running_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastEnded_;
};
