#include "OpenedUrls.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

QString OpenedUrls::defaultSocket() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("wickly.socket"));
}

OpenedUrls::OpenedUrls(QString socket, QObject* parent) : QObject(parent), socket_(std::move(socket)) {}

OpenedUrls::~OpenedUrls() = default;

bool OpenedUrls::handToRunning(const QStringList& urls) const {
    QLocalSocket running;
    running.connectToServer(socket_);
    if (!running.waitForConnected(2000)) return false;
    running.write((urls.join(u'\n') + u'\n').toUtf8());
    running.disconnectFromServer();
    if (running.state() != QLocalSocket::UnconnectedState) running.waitForDisconnected(2000);
    return true;
}

bool OpenedUrls::listen() {
    // Listening with access options moves a fresh socket over the path, so an instance that
    // answers there must be found first. A socket nobody answers on is a crashed one's.
    QLocalSocket probe;
    probe.connectToServer(socket_);
    if (probe.waitForConnected(500)) return false;
    QLocalServer::removeServer(socket_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socket_)) return false;
    connect(server_.get(), &QLocalServer::newConnection, this, &OpenedUrls::receive);
    return true;
}

void OpenedUrls::receive() {
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
        const auto deliver = [this, connection] {
            const QByteArray message = connection->readAll();
            connection->deleteLater();
            if (message.trimmed().isEmpty()) {
                emit reopened();
                return;
            }
            for (const QByteArray& line : message.split('\n')) {
                const QUrl url(QString::fromUtf8(line.trimmed()), QUrl::StrictMode);
                if (url.isValid() && !url.scheme().isEmpty()) emit opened(url);
            }
        };
        if (connection->state() == QLocalSocket::UnconnectedState) {
            deliver();
        } else {
            connect(connection, &QLocalSocket::disconnected, this, deliver);
        }
    }
}
