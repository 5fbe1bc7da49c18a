#pragma once

#include "OpenedUrlEvents.h"

#include <QUrl>
#include <functional>
#include <memory>

class AppState;
class Desktop;
class MainWindowController;
class MenuBarLabel;
class MenuBarView;
class QSettings;
class QtDesktop;
class QtWindowController;

// Wickly on a desktop with widgets, on one of two roads chosen at launch. Beside a system tray
// (a Mac's menu bar always is one): the menu-bar icon and its panel, and the main window when it
// is asked for. Without one (GNOME without its tray extension): no icon; the main window is the
// way in, opened at every launch, even a login item's (see QtWindowController for the rest).
// URLs the system hands the application as events (a Mac's opened links) go to `opened`.
class DesktopShell final {
public:
    using Opened = std::function<void(const QUrl&)>;

    DesktopShell(std::shared_ptr<QSettings> defaults, bool trayAvailable, Opened opened = {});
    ~DesktopShell();

    bool hasTray() const { return hasTray_; }
    std::shared_ptr<Desktop> desktop() const;
    std::shared_ptr<MainWindowController> window() const;
    const std::shared_ptr<QtWindowController>& windowController() const { return window_; }
    // The icon beside the tray; null without one.
    MenuBarLabel* label() const { return label_.get(); }
    // Its panel, made when it is first opened.
    MenuBarView* panel() const { return panel_.get(); }

    // Before the state starts: the icon and its panel, beside a tray.
    void present(AppState& state);
    // Once the state has started: the main window without a tray, whether or not starting opened it.
    void started(AppState& state);

private:
    bool hasTray_;
    std::shared_ptr<QtDesktop> desktop_;
    std::shared_ptr<QtWindowController> window_;
    OpenedUrlEvents urlEvents_;
    std::unique_ptr<MenuBarView> panel_;
    std::unique_ptr<MenuBarLabel> label_;  // after the panel it opens, so that it goes first
};
