#pragma once

#include "platform/MessagesOpener.h"
#include "platform/SystemTools.h"

// Opens Messages on a Mac with `/usr/bin/open -b com.apple.MobileSMS`: Launch Services finds the
// application by its bundle identifier, so this works also while Wickly is refused control of
// Messages, which is when the main window's pages most need it.
class MacMessagesOpener final : public MessagesOpener {
public:
    static inline const QString messagesBundle = QStringLiteral("com.apple.MobileSMS");

    explicit MacMessagesOpener(SystemTools tools) : tools_(std::move(tools)) {}

    // False when open cannot be started, fails (no such application: status 1) or does not end
    // within the time limit.
    QCoro::Task<bool> open() override;

private:
    SystemTools tools_;
};
