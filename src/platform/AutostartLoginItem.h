#pragma once

#include "LoginItem.h"

#include <QString>
#include <QStringList>

// Launch at login through the desktop's autostart folder: an entry in
// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart) that starts this program with
// --login-item. A user who turns it off in the desktop's settings gets Hidden=true, or the
// entry is gone.
class AutostartLoginItem final : public LoginItem {
public:
    static inline const QString loginItemArgument = QStringLiteral("--login-item");

    // `program` is what the entry starts; `folder` is the autostart folder.
    explicit AutostartLoginItem(QString program, QString folder = standardFolder());

    bool enabled() const override;
    bool add() override;
    bool remove() override;

    QString entryPath() const;
    static QString standardFolder();
    // Whether this launch came from the login items.
    static bool launchedAsLoginItem(const QStringList& arguments);

private:
    QString program_;
    QString folder_;
};
