#pragma once

#include "app/Desktop.h"
#include "app/MainWindowController.h"

#include <functional>
#include <memory>

class AppState;

// What shows Wickly: the desktop the state drives and its main window, what is shown before the
// state starts (the menu-bar icon, or the headless shell's lines) and what once it has started.
// `owner` holds them all (the desktop shell); it goes before the state they show.
struct Face {
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<MainWindowController> window;
    std::function<void(AppState&)> present;
    std::function<void(AppState&)> started = [](AppState&) {};
    std::shared_ptr<void> owner;
};
