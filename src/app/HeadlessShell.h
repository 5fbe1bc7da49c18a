#pragma once

#include "Desktop.h"
#include "MainWindowController.h"
#include "api/TimeForms.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class AppState;

// The application without widgets, for servers, tests and the demo. It prints one line
// whenever what the menu panel would show changes ("status: ", "next: ", "today: "), and the
// URL whenever a browser would open ("open ") or the main window would load a page
// ("window "). It opens nothing and prints nothing else. With no one to press the sign-in
// button, showing the window of a signed-out Mac starts pairing at once, unless it is under way.
class HeadlessShell final : public QObject, public Desktop, public MainWindowController {
    Q_OBJECT

public:
    using Print = std::function<void(const QString& line)>;

    using Now = std::function<Instant()>;

    explicit HeadlessShell(Print print = printToStandardOutput, Now now = systemNow);

    // Follows the state from now on.
    void watch(const AppState& state);

    bool openURL(const QUrl& url) override;
    void setAppearance(LookChoice::Mode) override {}
    void quit() override;

    bool hasWindow() const override { return hasWindow_; }
    void createWindow(AppState& state) override;
    void bringForward() override;
    bool isVisibleOrMiniaturised() const override { return hasWindow_; }

    static void printToStandardOutput(const QString& line);
    static Instant systemNow();

private:
    struct Shown {
        QString status;
        QString next;
        QString today;
        QUuid window;
    };

    void show(const AppState& state);
    void printIfChanged(const QString& label, QString& was, const QString& now);

    Print print_;
    Now now_;
    std::weak_ptr<AppState> state_;
    Shown shown_;
    bool hasWindow_ = false;
};
