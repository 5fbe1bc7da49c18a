/*
 * Whether there is a tray is settled at construction: with one, present() builds the icon and
 * panel; without one, started() opens the main window instead.
 */
#include "DesktopShell.h"

#include "MenuBarLabel.h"
#include "MenuBarView.h"
#include "QtWindowController.h"
#include "app/AppState.h"

DesktopShell::DesktopShell(std::shared_ptr<QSettings> defaults, bool trayAvailable)
    : hasTray_(trayAvailable),
      window_(std::make_shared<QtWindowController>(
          std::move(defaults),
          trayAvailable ? QtWindowController::Road::besideTray : QtWindowController::Road::withoutTray)) {}

DesktopShell::~DesktopShell() = default;

void DesktopShell::present(AppState& state) {
    if (!hasTray_) return;
    // The label holds a reference to the panel, so the panel is made first.
    panel_ = std::make_unique<MenuBarView>(state);
    label_ = std::make_unique<MenuBarLabel>(state, *panel_);
}

void DesktopShell::started(AppState& state) {
    if (!hasTray_) state.showOrFocusWindow();
}
