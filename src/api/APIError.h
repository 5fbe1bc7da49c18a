#pragma once

#include <QString>

// A failed call to Quillo's server. `status` is the HTTP status (0 when no answer came,
// 200 for a 2xx answer that did not read); `code` is a machine word; `message` is fit to
// show the user. Status 401, and only it, means the device token is no longer valid.
struct APIError {
    int status = 0;
    QString code;
    QString message;

    bool operator==(const APIError&) const = default;
};
