#pragma once

#include "ProcessTree.h"

#include <QObject>
#include <QString>
#include <expected>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

// The windows shown on an X display without a window manager, from the moment the watch
// connects: which were mapped, by which process (Qt writes its pid into _NET_WM_PID), and which
// are mapped now. It asks a window to close as a window manager's close button does, with
// WM_DELETE_WINDOW.
class WindowWatch final : public QObject {
    Q_OBJECT

public:
    struct Window {
        quint32 id = 0;
        qint64 pid = 0;  // 0 when the window does not say
        QString title;
    };

    static std::expected<std::unique_ptr<WindowWatch>, QString> connect(const QString& display);
    ~WindowWatch() override;

    // The windows of processes of `tree` that were mapped at any time since the watch began.
    std::vector<Window> shownBy(const ProcessTree& tree);
    // ... and those mapped now.
    std::vector<Window> mappedBy(const ProcessTree& tree);
    // Asks each window of `tree` mapped now to close; how many it asked.
    int askToClose(const ProcessTree& tree);

private:
    WindowWatch() = default;

    void readEvents();
    void noteMapped(quint32 window);
    quint32 atom(const char* name) const;

    xcb_connection_t* connection_ = nullptr;
    quint32 root_ = 0;
    quint32 pidAtom_ = 0;
    quint32 nameAtom_ = 0;
    quint32 utf8Atom_ = 0;
    quint32 protocolsAtom_ = 0;
    quint32 deleteAtom_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<Window> shown_;
    std::map<quint32, Window> mapped_;
};
