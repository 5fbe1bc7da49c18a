#include "OpenedUrls.h"

#include "MacBuild.h"
#include "PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

using namespace std::chrono;

namespace {

constexpr int connectMilliseconds = 500;
constexpr milliseconds retryPause{20};

// A folder owned by this user with no permission for anyone else.
bool isPrivate(const QString& folder) {
    struct stat status {};
    return ::stat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

}  // namespace

std::optional<QString> OpenedUrls::privateFolder() {
    // The runtime folder is the session's to make, and is used only as it was made. Qt's own
    // stand-in for a missing one lives in /tmp, so it is not asked for. A Mac has no such
    // folder, and its build reads no variable that could move where Wickly listens.
    const QString runtime = macBuild ? QString() : qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivate(runtime)) return runtime;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data)) return std::nullopt;
    if (!isPrivate(data)) ::chmod(QFile::encodeName(data).constData(), 0700);
    if (isPrivate(data)) return data;
    return std::nullopt;
}

OpenedUrls::OpenedUrls(const QString& folder, milliseconds arrivalLimit, QObject* parent)
    : QObject(parent),
      socket_(QDir(folder).filePath(QStringLiteral("wickly.socket"))),
      lockFile_(QDir(folder).filePath(QStringLiteral("wickly.lock"))),
      lock_(lockFile_),
      arrivalLimit_(arrivalLimit) {
    // Only a holder that is gone leaves a stale lock, however long the running one has run.
    lock_.setStaleLockTime(0);
}

OpenedUrls::~OpenedUrls() = default;

OpenedUrls::Role OpenedUrls::claim(const QStringList& urls, milliseconds patience) {
    const QDeadlineTimer deadline(patience);
    for (;;) {
        if (becomeRunning()) return Role::running;
        if (handOver(urls)) return Role::handedOver;
        if (deadline.hasExpired()) return Role::unavailable;
        QThread::msleep(static_cast<unsigned long>(retryPause.count()));
    }
}

OpenedUrls::Role OpenedUrls::claimAsLoginItem(milliseconds patience) {
    const QDeadlineTimer deadline(patience);
    for (;;) {
        if (becomeRunning()) return Role::running;
        if (lock_.error() == QLockFile::LockFailedError) return Role::handedOver;
        if (deadline.hasExpired()) return Role::unavailable;
        QThread::msleep(static_cast<unsigned long>(retryPause.count()));
    }
}

bool OpenedUrls::claimAfter(milliseconds patience) {
    const QDeadlineTimer deadline(patience);
    for (;;) {
        if (becomeRunning()) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(static_cast<unsigned long>(retryPause.count()));
    }
}

bool OpenedUrls::becomeRunning() {
    if (!lock_.tryLock(0)) return false;
    PrivateFolder::narrowFile(lockFile_);
    // Whoever held the lock before is gone, and so is any process listening on its socket.
    QLocalServer::removeServer(socket_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socket_)) {
        server_.reset();
        lock_.unlock();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &OpenedUrls::receive);
    return true;
}

bool OpenedUrls::handOver(const QStringList& urls) const {
    // Called before the event loop runs, so waiting here holds up nothing.
    const QStringList messages = urls.isEmpty() ? QStringList{QString()} : urls;
    for (const QString& url : messages) {
        const QByteArray message = url.toUtf8();
        if (message.size() > maxUrlBytes) continue;
        QLocalSocket running;
        running.connectToServer(socket_);
        if (!running.waitForConnected(connectMilliseconds)) return false;
        running.write(message + '\n');
        running.disconnectFromServer();
        if (running.state() != QLocalSocket::UnconnectedState)
            running.waitForDisconnected(connectMilliseconds);
    }
    return true;
}

void OpenedUrls::receive() {
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
        connection->setReadBufferSize(maxUrlBytes + 1);
        auto* const limit = new QTimer(connection);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, connection, &QLocalSocket::abort);
        limit->start(arrivalLimit_);
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        connect(connection, &QLocalSocket::readyRead, this, [this, connection] { readMessage(connection); });
        readMessage(connection);
    }
}

void OpenedUrls::readMessage(QLocalSocket* connection) {
    if (!connection->canReadLine()) {
        if (connection->bytesAvailable() > maxUrlBytes) connection->abort();
        return;
    }
    const std::optional<HandOver> message = readHandOver(connection->readLine());
    // One message a connection: whatever follows it is not read.
    disconnect(connection, &QLocalSocket::readyRead, this, nullptr);
    connection->abort();
    if (!message) return;
    if (message->url) {
        emit opened(*message->url);
    } else {
        emit reopened();
    }
}

std::optional<OpenedUrls::HandOver> OpenedUrls::readHandOver(QByteArray line) {
    if (line.size() > maxUrlBytes + 1 || !line.endsWith('\n')) return std::nullopt;
    line.chop(1);
    if (line.isEmpty()) return HandOver{};
    const QUrl url(QString::fromUtf8(line), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return HandOver{url};
}
