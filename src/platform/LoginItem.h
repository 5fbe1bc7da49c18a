#pragma once

// The system's record that starts Wickly when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual bool enabled() const = 0;
    // Both answer false when the system refused the change.
    virtual bool add() = 0;
    virtual bool remove() = 0;
};
