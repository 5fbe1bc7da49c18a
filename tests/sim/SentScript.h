#pragma once

#include "api/SendService.h"
#include "api/TimeForms.h"

#include <QString>

// A send script as it reached Messages, whatever became of it.
struct SentScript {
    Instant at;
    QString handle;
    QString words;  // the text, or the file's POSIX path for a picture
    SendService service = SendService::imessage;
    bool picture = false;
    bool refused = false;  // Messages answered with an error other than a time-out: it never took it

    bool operator==(const SentScript&) const = default;
};
