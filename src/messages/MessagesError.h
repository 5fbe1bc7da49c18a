#pragma once

#include <QString>

// A failed AppleScript run: the scripting system's error number (0 when it gave none) and
// message (empty when it gave none).
struct MessagesError {
    int number = 0;
    QString message;

    bool operator==(const MessagesError&) const = default;
};
