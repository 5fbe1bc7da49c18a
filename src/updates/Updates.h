#pragma once

#include "Installer.h"
#include "platform/UpdateFramework.h"

#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

// Automatic updates: on only when the build names an https feed and a 32-byte signing key;
// every verified update goes through the installer's gate.
class Updates {
public:
    using FrameworkMaker = std::function<std::unique_ptr<UpdateFramework>(UpdateFramework::Settings)>;

    // The keys of the build's information that configure updates.
    static inline const QString feedKey = QStringLiteral("SUFeedURL");
    static inline const QString publicKeyKey = QStringLiteral("SUPublicEDKey");
    static constexpr std::chrono::seconds checkInterval{21'600};

    Updates(std::shared_ptr<Installer> installer, FrameworkMaker makeFramework);

    // Starts the update framework once, when the information configures updates.
    void start(const QVariantMap& information);

    // The framework's settings, or none when `information` leaves updates off.
    static std::optional<UpdateFramework::Settings> configured(const QVariantMap& information);

    bool started() const { return controller_ != nullptr; }
    Installer& installer() { return *installer_; }

private:
    std::shared_ptr<Installer> installer_;
    FrameworkMaker makeFramework_;
    std::unique_ptr<UpdateFramework> controller_;
};
