#pragma once

#include "ProcessTree.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <expected>
#include <memory>
#include <vector>

// A stand-in for a desktop's system tray: the StatusNotifierWatcher that KDE's tray (and the
// tray extensions of other desktops) serves on the session bus, with a host registered. Qt
// takes the system tray to be there when it finds one, and registers each QSystemTrayIcon with
// it; the watcher remembers which processes did. It draws nothing.
class TrayWatcher final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    static std::expected<std::unique_ptr<TrayWatcher>, QString> serve(QDBusConnection bus);
    ~TrayWatcher() override;

    // Whether a process of `tree` registered an icon.
    bool hasIconFrom(const ProcessTree& tree) const;

    QStringList registeredItems() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    // Named as the protocol names its methods.
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

private:
    explicit TrayWatcher(QDBusConnection bus);

    QDBusConnection bus_;
    QStringList items_;
    std::vector<qint64> iconProcesses_;
};
