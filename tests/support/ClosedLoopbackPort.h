#pragma once

#include <QUrl>

// A port on 127.0.0.1 that nothing listens on, for as long as this lives: its socket stays
// bound and never listens, so every connection to it is refused and no other process on the
// machine can take the port meanwhile.
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort();
    ~ClosedLoopbackPort();
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;

    int port() const { return port_; }
    // http://127.0.0.1:<port>
    QUrl url() const;

private:
    int socket_ = -1;
    int port_ = 0;
};
