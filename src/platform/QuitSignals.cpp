/*
 * Carries SIGTERM and SIGINT out of signal context through a socket pair. The handler writes a
 * byte to the end named by signalWriter; the notifier on the other end calls drain, which empties
 * it and emits quitRequested. The constructor installs the handlers last, once the sockets and the
 * notifier exist, and the destructor puts the old ones back first.
 */
#include "QuitSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// The write end the handler reaches; set before the handlers are installed.
volatile std::sig_atomic_t signalWriter = -1;

void onQuitSignal(int) {
    // The signal may land between a failed call and the code that reads its errno, so the value is
    // put back.
    const int savedErrno = errno;
    const char byte = 1;
    // Non-blocking: when the socket is full, a quit is already waiting to be read.
    [[maybe_unused]] const auto written = ::write(signalWriter, &byte, 1);
    errno = savedErrno;
}

void makeNonBlockingAndPrivate(int descriptor) {
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    Q_ASSERT(signalWriter == -1);
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets_) != 0) {
        qWarning("Quit signals are not watched: no socket pair (%s)", strerror(errno));
        return;
    }
    makeNonBlockingAndPrivate(sockets_[0]);
    makeNonBlockingAndPrivate(sockets_[1]);
    signalWriter = sockets_[0];

    notifier_ = new QSocketNotifier(sockets_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::drain);

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerminate_);
    ::sigaction(SIGINT, &action, &previousInterrupt_);
}

QuitSignals::~QuitSignals() {
    if (sockets_[0] == -1) return;
    ::sigaction(SIGTERM, &previousTerminate_, nullptr);
    ::sigaction(SIGINT, &previousInterrupt_, nullptr);
    signalWriter = -1;
    delete notifier_;
    ::close(sockets_[0]);
    ::close(sockets_[1]);
}

void QuitSignals::drain() {
    char bytes[64];
    // Signals that pile up before the loop runs give one quitRequested. The read end is
    // non-blocking, so the loop stops once it is empty.
    while (::read(sockets_[1], bytes, sizeof bytes) > 0) {
    }
    emit quitRequested();
}
