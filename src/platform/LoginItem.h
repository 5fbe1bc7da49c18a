#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// The system's record that starts Wickly when the user logs in. It starts Wickly with
// `argument`, so that a launch can tell it came from there.
class LoginItem {
public:
    static inline const QString argument = QStringLiteral("--login-item");

    virtual ~LoginItem() = default;

    virtual QCoro::Task<bool> enabled() = 0;
    // Both answer false when the system refused the change.
    virtual QCoro::Task<bool> add() = 0;
    virtual QCoro::Task<bool> remove() = 0;

    // Whether this launch came from the login items.
    static bool launchedAsLoginItem(const QStringList& arguments) { return arguments.contains(argument); }
};
