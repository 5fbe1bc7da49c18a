#pragma once

#include <memory>

class AppState;
class MenuBarLabel;
class MenuBarView;
class QSettings;
class QtWindowController;

// Wickly on a desktop with widgets, on one of two roads chosen at launch. Beside a system tray
// (a Mac's menu bar always is one): the menu-bar icon and its panel, and the main window when it
// is asked for. Without one (GNOME without its tray extension): no icon; the main window is the
// way in, opened at every launch, even a login item's (see QtWindowController for the rest).
class DesktopShell final {
public:
    DesktopShell(std::shared_ptr<QSettings> defaults, bool trayAvailable);
    ~DesktopShell();

    bool hasTray() const { return hasTray_; }
    const std::shared_ptr<QtWindowController>& window() const { return window_; }
    // The panel beside the tray; null without one.
    MenuBarView* panel() const { return panel_.get(); }

    // Before the state starts: the icon and its panel, beside a tray.
    void present(AppState& state);
    // Once the state has started: the main window without a tray, whether or not starting opened it.
    void started(AppState& state);

private:
    bool hasTray_;
    std::shared_ptr<QtWindowController> window_;
    std::unique_ptr<MenuBarView> panel_;
    std::unique_ptr<MenuBarLabel> label_;  // after the panel it opens, so that it goes first
};
