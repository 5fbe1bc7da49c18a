#pragma once

class AppState;
class QWidget;

// The entry point of the web library: Quillo's pages in the main window, on the web engine.
// Loaded when the main window first shows a page, not before.
struct WebLibrary {
    static constexpr const char* name = "wickly-web";
    static constexpr const char* entry = "wicklyWebLibrary";

    // The view of the window's pages, following `state`.
    QWidget* (*makeWebWindow)(AppState& state);
};
