#pragma once

#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// The opened-URL event on Linux, and the one Wickly a user runs. The desktop entry makes the
// browser start `wickly <url>` for a "quillomac" link. A lock file in a folder only this user
// can reach decides which process runs; a second wickly hands its URLs to the running one over
// a local socket in the same folder, and exits. (A Mac delivers the same URL to the running
// application as a GetURL Apple event.) A second wickly started without a URL asks the running
// one to show itself, as reopening an application does on a Mac.
//
// A hand-over connection carries one message: a URL of at most `maxUrlBytes` bytes, or nothing
// (show yourself), ended by a line feed, within the arrival limit. Anything else is dropped.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    enum class Role {
        running,     // this process holds the place and listens
        handedOver,  // the running one took the URLs; this process should end
        unavailable  // neither happened in time
    };

    static constexpr qsizetype maxUrlBytes = 8 * 1024;
    static constexpr std::chrono::milliseconds defaultArrivalLimit{3'000};

    // A folder owned by this user that no one else may enter: $XDG_RUNTIME_DIR when it is one,
    // else the application's data folder, made so. None when neither can be.
    static std::optional<QString> privateFolder();

    explicit OpenedUrls(const QString& folder, std::chrono::milliseconds arrivalLimit = defaultArrivalLimit,
                        QObject* parent = nullptr);
    ~OpenedUrls() override;

    QString socketPath() const { return socket_; }

    // What one hand-over line, as read up to and with its line feed, asks: a URL to open, or,
    // with no URL, to show the window again. None when it is no message: too long, unended,
    // or not a valid URL with a scheme.
    struct HandOver {
        std::optional<QUrl> url;
    };
    static std::optional<HandOver> readHandOver(QByteArray line);

    // Takes the place when no other process holds it, or else hands `urls` to the process that
    // does; keeps trying for `patience` while that one is still starting or ending.
    Role claim(const QStringList& urls, std::chrono::milliseconds patience);
    // A login item's claim: takes the place when no other process holds it; when one does,
    // asks it for nothing and answers `handedOver`, for a login item's launch is no request to
    // show the window. (Loading a LaunchAgent on a Mac starts one while Wickly runs.)
    Role claimAsLoginItem(std::chrono::milliseconds patience);
    // Waits up to `patience` for the place without handing anything over: for a process an
    // update started, while the one it replaces ends.
    bool claimAfter(std::chrono::milliseconds patience);

signals:
    void opened(const QUrl& url);
    void reopened();

private:
    bool becomeRunning();
    bool handOver(const QStringList& urls) const;
    void receive();
    void readMessage(QLocalSocket* connection);

    QString socket_;
    QString lockFile_;
    QLockFile lock_;
    std::chrono::milliseconds arrivalLimit_;
    std::unique_ptr<QLocalServer> server_;
};
