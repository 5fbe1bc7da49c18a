/*
 * Builds the menu's entries as titles with closures over the AppState. The closures hold a
 * reference, so the state must outlive the actions, and they read the client and the sign-in when
 * run, not when the menu is built.
 */
#include "MenuActions.h"

#include "AppState.h"

bool MenuActions::canPause(const AppState& state) {
    return state.signedIn() && state.answer().has_value();
}

std::vector<MenuActions::Action> MenuActions::pauses(AppState& state) {
    const auto pauseFor = [&state](PauseFor until) {
        // `until` is copied, since the parameter is gone by the time the action runs.
        return [&state, until] {
            if (auto client = state.client()) state.pause(client, until);
        };
    };
    return {{pauseHour, Shortcut::none, pauseFor(PauseFor::hour)},
            {pauseMorning, Shortcut::none, pauseFor(PauseFor::morning)}};
}

std::vector<MenuActions::Action> MenuActions::opening(AppState& state) {
    return {{openWickly, Shortcut::none, [&state] { state.showWindow(AppState::todayPage); }},
            {openQuillo, Shortcut::none, [&state] { state.openBrowser(); }}};
}

std::vector<MenuActions::Action> MenuActions::closing(AppState& state) {
    return {{settings, Shortcut::settings,
             [&state] {
                 // While signed out, the settings entry leads to the today page instead.
                 state.showWindow(state.signedIn() ? QStringLiteral("/mac/settings") : AppState::todayPage);
             }},
            {quitWickly, Shortcut::quit, [&state] { state.quit(); }}};
}
