/*
 * Puts an object on the bus under the tray watcher's name and path, and gathers the pid behind
 * each icon registration that arrives there. hasIconFrom() later compares those pids with a
 * process tree.
 */
#include "TrayWatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <algorithm>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

}  // namespace

TrayWatcher::TrayWatcher(QDBusConnection bus) : bus_(std::move(bus)) {}

std::expected<std::unique_ptr<TrayWatcher>, QString> TrayWatcher::serve(QDBusConnection bus) {
    std::unique_ptr<TrayWatcher> watcher(new TrayWatcher(bus));
    if (!bus.registerObject(watcherPath, watcher.get(),
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties))
        return std::unexpected(QStringLiteral("the tray watcher could not be put on the bus"));
    // The name comes after the object, so a program that sees the name appear can already call it.
    // On failure the watcher's destructor takes the object down again.
    if (!bus.registerService(watcherService))
        return std::unexpected(QStringLiteral("the tray watcher's name is taken: ") +
                               bus.lastError().message());
    return watcher;
}

TrayWatcher::~TrayWatcher() {
    bus_.unregisterService(watcherService);
    bus_.unregisterObject(watcherPath);
}

// Pids are never removed, so an icon that has since gone still counts.
bool TrayWatcher::hasIconFrom(const ProcessTree& tree) const {
    return std::ranges::any_of(iconProcesses_, [&](qint64 pid) { return tree.contains(pid); });
}

void TrayWatcher::RegisterStatusNotifierItem(const QString& service) {
    items_.append(service);
    // The bus tells the pid from the sender's connection, so `service` is not needed for it.
    // message() is valid only during a D-Bus call, so this slot cannot be called directly.
    const auto pid = bus_.interface()->servicePid(message().service());
    if (pid.isValid()) iconProcesses_.push_back(pid.value());
}

void TrayWatcher::RegisterStatusNotifierHost(const QString&) {}
