#pragma once

#include "CheckResult.h"

#include <QJsonObject>

// The six Mac checks that every check-in carries.
struct Checks {
    CheckResult messages;
    CheckResult fullDiskAccess;
    CheckResult forwarding;
    CheckResult awake;
    CheckResult lid;
    CheckResult filevault;

    QJsonObject toJson() const;
    bool operator==(const Checks&) const = default;
};
