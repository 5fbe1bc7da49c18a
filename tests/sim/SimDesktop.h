#pragma once

#include "app/Desktop.h"
#include "app/MainWindowController.h"

#include <functional>

// The desktop around a simulated Wickly: the browser it opens pages in, a window that is
// only ever on screen, and the end of the application.
class SimDesktop final : public Desktop, public MainWindowController {
public:
    struct Hooks {
        std::function<void(const QUrl& url)> opened;
        std::function<void()> quit;
    };

    explicit SimDesktop(Hooks hooks) : hooks_(std::move(hooks)) {}

    bool openURL(const QUrl& url) override {
        hooks_.opened(url);
        return true;
    }
    void setAppearance(LookChoice::Mode) override {}
    void quit() override { hooks_.quit(); }

    bool hasWindow() const override { return window_; }
    void createWindow(AppState&) override { window_ = true; }
    void bringForward() override {}
    bool isVisibleOrMiniaturised() const override { return window_; }

private:
    Hooks hooks_;
    bool window_ = false;
};
