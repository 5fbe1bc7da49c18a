#pragma once

#include "messages/ScriptRunner.h"
#include "platform/MessagesOpener.h"

#include <memory>

// Opens Messages with `tell application "Messages" to activate` through the script runner: the
// Messages simulator on Linux.
class ScriptMessagesOpener final : public MessagesOpener {
public:
    explicit ScriptMessagesOpener(std::shared_ptr<ScriptRunner> scripts) : scripts_(std::move(scripts)) {}

    QCoro::Task<bool> open() override;

private:
    std::shared_ptr<ScriptRunner> scripts_;
};
