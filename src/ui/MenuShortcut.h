#pragma once

#include "app/MenuActions.h"

#include <QKeySequence>
#include <QString>
#include <optional>

// The keys of a menu action's shortcut: Control on Linux, Command on a Mac, where Qt reads
// Control as Command.
inline QKeySequence menuShortcutKeys(MenuActions::Shortcut shortcut) {
    switch (shortcut) {
        case MenuActions::Shortcut::settings:
            return QKeySequence(Qt::CTRL | Qt::Key_Comma);
        case MenuActions::Shortcut::quit:
            return QKeySequence(Qt::CTRL | Qt::Key_Q);
        case MenuActions::Shortcut::none:
            break;
    }
    return {};
}

// The shortcut as the panel writes it beside its row, in the Mac's symbols.
inline std::optional<QString> menuShortcutText(MenuActions::Shortcut shortcut) {
    switch (shortcut) {
        case MenuActions::Shortcut::settings:
            return QStringLiteral("⌘,");
        case MenuActions::Shortcut::quit:
            return QStringLiteral("⌘Q");
        case MenuActions::Shortcut::none:
            break;
    }
    return std::nullopt;
}
