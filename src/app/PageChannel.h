#pragma once

#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>
#include <array>
#include <optional>

// One end of the channel between Wickly and the process that shows its pages: JSON objects,
// one a line, over one end of a socket pair. A line longer than `longestLine` is dropped
// whole; what is not a JSON object is ignored.
class PageChannel final : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype longestLine = 1 << 20;
    // How Wickly starts a process of its own program to show its pages, and the descriptor
    // where that process finds its end of the channel.
    static inline const QString processArgument = QStringLiteral("--page-process");
    static constexpr int processDescriptor = 3;

    // Two connected ends, closed on exec, or nothing when the system refused.
    static std::optional<std::array<int, 2>> makePair();

    // Takes `descriptor`, one end of a pair, over.
    explicit PageChannel(int descriptor, QObject* parent = nullptr);

    bool isOpen() const { return socket_.state() == QLocalSocket::ConnectedState; }
    void send(const QJsonObject& message);
    void close() { socket_.abort(); }

signals:
    void received(const QJsonObject& message);
    // The other end closed, or the channel broke.
    void closed();

private:
    void readLines();

    QLocalSocket socket_;
    QByteArray pending_;
    bool dropping_ = false;  // inside a line that is too long
};
