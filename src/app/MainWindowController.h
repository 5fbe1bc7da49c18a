#pragma once

class AppState;

// Owns the main window, which is made on first need and then only hidden and shown again.
class MainWindowController {
public:
    virtual ~MainWindowController() = default;

    virtual bool hasWindow() const = 0;
    // Makes the window; its content follows `state`.
    virtual void createWindow(AppState& state) = 0;
    // Brings the application and the window to the front.
    virtual void bringForward() = 0;
    // Whether the window is on screen or in the Dock.
    virtual bool isVisibleOrMiniaturised() const = 0;
};
