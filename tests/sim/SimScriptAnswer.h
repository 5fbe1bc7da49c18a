#pragma once

#include "messages/MessagesError.h"

#include <QString>
#include <chrono>
#include <expected>

// How a simulated script ends: its output or error, after how long the runner waits for it.
struct SimScriptAnswer {
    std::chrono::milliseconds after{0};
    std::expected<QString, MessagesError> result;
};
