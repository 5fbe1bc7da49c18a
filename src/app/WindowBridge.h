#pragma once

#include "async/Result.h"
#include "messages/StayAwake.h"

#include <QCoroTask>
#include <QUrl>
#include <functional>

// The native actions the main window's Quillo pages may ask for.
class WindowBridge {
public:
    struct Actions {
        std::function<QCoro::Task<Result<void, StayAwakeError>>()> stayAwake;
        std::function<void()> checkAgain;
        std::function<void(const QUrl&)> openURL;
        std::function<void()> openMessages;
        std::function<void()> openBrowser;
        std::function<void(const QUrl&)> leavingFor;
    };
};
