#pragma once

class PageSource;
class QWidget;

// The entry point of the web library: Quillo's pages in the main window, on the web engine.
// Loaded when the main window first shows a page, not before, by the process that draws it.
struct WebLibrary {
    static constexpr const char* name = "wickly-web";
    static constexpr const char* entry = "wicklyWebLibrary";

    // The view of the window's pages, following `source`, which outlives it.
    QWidget* (*makeWebWindow)(PageSource& source);
};
