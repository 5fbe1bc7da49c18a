/*
 * Reserves a loopback TCP port by binding a socket that never starts listening, and gives it back
 * when the destructor closes that socket.
 */
#include "ClosedLoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

ClosedLoopbackPort::ClosedLoopbackPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    // Binding to port 0 makes the system pick a free one; port_ stays 0 if this fails.
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
}

ClosedLoopbackPort::~ClosedLoopbackPort() {
    if (socket_ >= 0) ::close(socket_);
}

QUrl ClosedLoopbackPort::url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_));
}
