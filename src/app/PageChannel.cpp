/*
 * Frames JSON objects as lines over a local socket. Arriving bytes gather in pending_ until a
 * newline completes a line, so an object may come in several reads and one read may bring several
 * objects.
 */
#include "PageChannel.h"

#include <sys/socket.h>
#include <QJsonDocument>

// The caller owns both descriptors until it hands them on.
std::optional<std::array<int, 2>> PageChannel::makePair() {
    std::array<int, 2> ends{};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) return std::nullopt;
    return ends;
}

PageChannel::PageChannel(int descriptor, QObject* parent) : QObject(parent) {
    connect(&socket_, &QLocalSocket::readyRead, this, &PageChannel::readLines);
    connect(&socket_, &QLocalSocket::disconnected, this, &PageChannel::closed);
    // Queued, so that `closed` comes after the constructor has returned and the owner can have
    // connected to it.
    if (!socket_.setSocketDescriptor(descriptor))
        QMetaObject::invokeMethod(this, &PageChannel::closed, Qt::QueuedConnection);
}

void PageChannel::send(const QJsonObject& message) {
    if (!isOpen()) return;
    // Compact JSON escapes newlines inside strings, so the only raw newline is the one that ends
    // the line.
    socket_.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

void PageChannel::readLines() {
    pending_ += socket_.readAll();
    for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        // With dropping_ set, this is the tail of a line whose start was thrown away. Clearing the
        // flag here lets the next line be read normally.
        if (std::exchange(dropping_, false) || line.size() > longestLine) continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject()) emit received(document.object());
        if (!isOpen()) return;  // a receiver closed the channel
    }
    // What remains has no newline yet. Discarding it past the limit keeps an endless line from
    // filling memory.
    if (pending_.size() > longestLine) {
        pending_.clear();
        dropping_ = true;
    }
}
