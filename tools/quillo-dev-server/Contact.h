#pragma once

#include <QString>

// A person the account knows, by one handle, and that handle's normal form.
struct Contact {
    QString name;
    QString handle;
    QString key;
};
