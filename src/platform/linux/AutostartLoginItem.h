#pragma once

#include "platform/LoginItem.h"

#include <QString>
#include <QStringList>

// Launch at login through the desktop's autostart folder: an entry in
// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart) that starts this program with
// --login-item. A user who turns it off in the desktop's settings gets Hidden=true, or the
// entry is gone.
class AutostartLoginItem final : public LoginItem {
public:
    // `program` is what the entry starts; `folder` is the autostart folder.
    explicit AutostartLoginItem(QString program, QString folder = standardFolder());

    QCoro::Task<bool> enabled() override;
    QCoro::Task<bool> add() override;
    QCoro::Task<bool> remove() override;

    QString entryPath() const;
    static QString standardFolder();

private:
    QString program_;
    QString folder_;
};
