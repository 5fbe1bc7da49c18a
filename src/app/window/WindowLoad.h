#pragma once

#include <QUrl>
#include <QUuid>

// The next page for the main window. Every request has a fresh id, so two requests for the
// same URL are still two loads.
struct WindowLoad {
    QUuid id;
    QUrl url;

    bool operator==(const WindowLoad&) const = default;
};
