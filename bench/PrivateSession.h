#pragma once

#include "EventWait.h"
#include "GroupProcess.h"

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <expected>
#include <memory>

// A user of its own for the programs under test, as scripts/with-keyring makes one: a temporary
// home with its XDG folders, a private D-Bus session, and an unlocked gnome-keyring on it.
// When it goes, so do the programs it started, every process still running in its home (a
// helper that left its process group), and the home.
class PrivateSession final {
public:
    static std::expected<std::unique_ptr<PrivateSession>, QString> start(const QString& logFolder,
                                                                         EventWait& wait);
    ~PrivateSession();
    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;

    const QString& home() const { return home_; }
    // For a program started in the session: its home, folders and bus, and of the benchmark's
    // own environment only the PATH.
    const QProcessEnvironment& environment() const { return environment_; }
    // The benchmark's own connection to the session's bus.
    QDBusConnection bus() const;

private:
    PrivateSession() = default;

    QTemporaryDir root_;
    QString home_;
    QProcessEnvironment environment_;
    std::unique_ptr<GroupProcess> busDaemon_;
    std::unique_ptr<GroupProcess> keyring_;
};
