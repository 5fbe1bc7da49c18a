#pragma once

#include <QString>
#include <functional>
#include <vector>

class AppState;

// What the menu offers, in its groups and order and in its own words: the panel under the
// menu-bar icon shows them as rows, and a main window that stands in for a missing tray shows
// them in its menu bar. Each action acts on the state when run.
struct MenuActions {
    enum class Shortcut { none, settings, quit };  // Command-comma and Command-Q on a Mac

    struct Action {
        QString title;
        Shortcut shortcut = Shortcut::none;
        std::function<void()> run;
    };

    static inline const QString pauseHour = QStringLiteral("Pause for an hour");
    static inline const QString pauseMorning = QStringLiteral("Pause until tomorrow morning");
    static inline const QString openWickly = QStringLiteral("Open Wickly");
    static inline const QString openQuillo = QStringLiteral("Open Quillo in your browser");
    static inline const QString settings = QStringLiteral("Settings…");
    static inline const QString quitWickly = QStringLiteral("Quit Wickly");

    // The pauses are offered while signed in with an answer from Quillo; without an API client
    // they do nothing.
    static bool canPause(const AppState& state);
    static std::vector<Action> pauses(AppState& state);
    static std::vector<Action> opening(AppState& state);
    static std::vector<Action> closing(AppState& state);
};
