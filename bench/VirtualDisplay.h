#pragma once

#include "EventWait.h"
#include "GroupProcess.h"

#include <QProcessEnvironment>
#include <QString>
#include <expected>
#include <memory>

// An X display of its own (Xvfb, on the first free display number, local connections only),
// without a window manager: a window appears exactly when its program maps it.
class VirtualDisplay final {
public:
    static std::expected<std::unique_ptr<VirtualDisplay>, QString> start(
        const QProcessEnvironment& environment, const QString& logFolder, EventWait& wait);

    // As DISPLAY names it, such as ":1".
    const QString& name() const { return name_; }

private:
    VirtualDisplay() = default;

    std::unique_ptr<GroupProcess> server_;
    QString name_;
};
