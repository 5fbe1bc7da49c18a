#pragma once

#include <QByteArray>
#include <QString>

// Points $HOME at `folder` for as long as it lives, and puts the old value back however the
// test ends.
class ScopedHome {
public:
    explicit ScopedHome(const QString& folder) : previous_(qgetenv("HOME")) {
        qputenv("HOME", folder.toUtf8());
    }
    ~ScopedHome() { qputenv("HOME", previous_); }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    QByteArray previous_;
};
