/*
 * Makes a new MessagesSender for each call, kept alive by the coroutine until it answers.
 */
#include "ScriptMessagesOpener.h"

#include "messages/MessagesSender.h"

QCoro::Task<bool> ScriptMessagesOpener::open() {
    const auto sender = std::make_shared<MessagesSender>(scripts_);
    co_return co_await sender->openMessages();
}
