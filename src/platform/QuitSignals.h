#pragma once

#include <signal.h>
#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT (a log-out, a shutdown, Ctrl-C) into quitRequested on the event
// loop's thread, so that they end the application the way the user's Quit does. The handler
// only writes a byte to a socket pair; the event loop reads it. POSIX only.
//
// One instance at a time per process; its destructor puts back the handlers it replaced.
class QuitSignals final : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

signals:
    void quitRequested();

private:
    void drain();

    int sockets_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previousTerminate_ {};
    struct sigaction previousInterrupt_ {};
};
