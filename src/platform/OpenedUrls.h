#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>

class QLocalServer;

// The opened-URL event on Linux. The desktop entry makes the browser start `wickly <url>` for
// a "quillomac" link; a second wickly hands its URLs to the running one over a local socket
// that only this user can reach, and exits. (A Mac delivers the same URL to the running
// application as a GetURL Apple event.) A second wickly started without a URL asks the running
// one to show itself, as reopening an application does on a Mac.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    // The socket in the user's runtime folder.
    static QString defaultSocket();

    explicit OpenedUrls(QString socket = defaultSocket(), QObject* parent = nullptr);
    ~OpenedUrls() override;

    // Hands `urls` to the running instance; true when one took them.
    bool handToRunning(const QStringList& urls) const;
    // Becomes the running instance, taking over a socket that no process answers on.
    bool listen();

signals:
    void opened(const QUrl& url);
    void reopened();

private:
    void receive();

    QString socket_;
    std::unique_ptr<QLocalServer> server_;
};
