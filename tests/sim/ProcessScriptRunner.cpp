#include "ProcessScriptRunner.h"

QCoro::Task<Result<QString, MessagesError>> ProcessScriptRunner::run(QString source) {
    const auto messages = messages_;
    const auto life = life_;
    // What osascript answers when it is killed with its parent.
    const MessagesError killed{-1712, QStringLiteral("The process has ended.")};
    if (!life->alive()) co_return std::unexpected(killed);
    watch_(source);
    auto answer = co_await messages->run(std::move(source));
    if (!life->alive()) co_return std::unexpected(killed);
    co_return answer;
}
