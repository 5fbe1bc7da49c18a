#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// What this Mac says about itself at every check-in, gathered afresh each time.
struct DeviceFacts {
    QString appVersion;
    QString macosVersion;
    QString name;

    static QCoro::Task<DeviceFacts> current();
    bool operator==(const DeviceFacts&) const = default;
};

// The application's short version, as built; "0" when the build carries none.
QString currentAppVersion();
// The running system's version as three numbers joined by dots, such as 14.5.0.
QString currentMacosVersion();
// This Mac's name as the user set it: trimmed, "This Mac" when empty, at most 80 characters.
QCoro::Task<QString> currentMacName();

// The rules of the two above, on given values.
QString threePartVersion(const QString& productVersion);
QString macNameFrom(const std::optional<QString>& systemName);
