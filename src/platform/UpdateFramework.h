#pragma once

#include <QByteArray>
#include <QUrl>
#include <chrono>
#include <functional>

// The update framework: checks the feed in the background, downloads a newer release,
// verifies it with the signing key and, only when it is genuine, offers the application an
// action that installs it at once and relaunches.
class UpdateFramework {
public:
    struct Settings {
        QUrl feed;             // https, with a host
        QByteArray publicKey;  // the Ed25519 public key, 32 bytes
        std::chrono::seconds checkInterval{21'600};
    };
    // Installs the verified update now and relaunches the application.
    using InstallNow = std::function<void()>;
    // Told when a verified update is ready to install; answers whether the application takes
    // over the installation (it then runs the action when it is ready).
    using ReadyToInstall = std::function<bool(InstallNow installNow)>;

    virtual ~UpdateFramework() = default;

    // Starts the background checks: one soon after starting, then one every check interval.
    virtual void start(ReadyToInstall readyToInstall) = 0;
};
