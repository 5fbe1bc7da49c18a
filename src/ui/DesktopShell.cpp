/*
 * Makes the desktop and window controller at construction and the tray's parts later. With a tray,
 * present() makes the label, which gets its panel through a callback; without one, started() shows
 * the main window instead.
 */
#include "DesktopShell.h"

#include "MenuBarLabel.h"
#include "MenuBarView.h"
#include "QtDesktop.h"
#include "QtWindowController.h"
#include "app/AppState.h"

#include <QCoreApplication>

DesktopShell::DesktopShell(std::shared_ptr<QSettings> defaults, bool trayAvailable, Opened opened)
    : hasTray_(trayAvailable),
      desktop_(std::make_shared<QtDesktop>()),
      window_(std::make_shared<QtWindowController>(
          std::move(defaults),
          trayAvailable ? QtWindowController::Road::besideTray : QtWindowController::Road::withoutTray)) {
    // Without a handler no filter is installed. With one, the application object must already
    // exist.
    if (opened) {
        QObject::connect(&urlEvents_, &OpenedUrlEvents::opened, std::move(opened));
        QCoreApplication::instance()->installEventFilter(&urlEvents_);
    }
}

// Defined here, where the classes the header only declares are complete, as unique_ptr needs to
// delete them.
DesktopShell::~DesktopShell() = default;

std::shared_ptr<Desktop> DesktopShell::desktop() const {
    return desktop_;
}

std::shared_ptr<MainWindowController> DesktopShell::window() const {
    return window_;
}

void DesktopShell::present(AppState& state) {
    if (!hasTray_) return;
    // The callback keeps a reference to the state, which must therefore outlive the label. Later
    // calls return the same panel.
    label_ = std::make_unique<MenuBarLabel>(state, [this, &state]() -> MenuBarView& {
        if (!panel_) panel_ = std::make_unique<MenuBarView>(state);
        return *panel_;
    });
}

void DesktopShell::started(AppState& state) {
    if (!hasTray_) state.showOrFocusWindow();
}
