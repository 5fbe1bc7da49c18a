#pragma once

#include <QCoroTask>

// Brings the Messages app to the front, starting it when it is not running: the main window's
// "open-messages" action.
class MessagesOpener {
public:
    virtual ~MessagesOpener() = default;

    // False when the system did not open it.
    virtual QCoro::Task<bool> open() = 0;
};
