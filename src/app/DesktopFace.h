#pragma once

#include <memory>

class AppState;
class Desktop;
class MainWindowController;

// Wickly's face on a desktop with widgets, as the program sees it. The desktop library makes
// it, so that the program itself never links the widgets.
class DesktopFace {
public:
    virtual ~DesktopFace() = default;

    virtual std::shared_ptr<Desktop> desktop() const = 0;
    virtual std::shared_ptr<MainWindowController> window() const = 0;
    // Before the state starts: what shows Wickly is there (the menu-bar icon and its panel).
    virtual void present(AppState& state) = 0;
    // Once the state has started.
    virtual void started(AppState& state) = 0;
};
