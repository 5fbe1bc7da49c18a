/*
 * Builds the menu once from the action lists of MenuActions and afterwards only updates it.
 * refresh() runs on AppState::changed and alters the status line and whether the pauses are
 * enabled, on the same QAction objects. The state is held by reference and has to outlive the
 * menu.
 */
#include "WindowMenu.h"

#include "MenuShortcut.h"
#include "app/AppState.h"
#include "app/MenuActions.h"
#include "app/MenuStatus.h"

WindowMenu::WindowMenu(AppState& state, QWidget* parent)
    : QMenuBar(parent), state_(state), menu_(addMenu(QStringLiteral("&Wickly"))) {
    setObjectName(QStringLiteral("windowMenu"));
    // The status line is only read, as in the panel's header.
    status_ = menu_->addAction(QString());
    status_->setObjectName(QStringLiteral("status"));
    status_->setEnabled(false);
    statusSeparator_ = menu_->addSeparator();

    // Takes the list by value so that each `run` can be moved into its connection. It returns the
    // items made, which only the pauses need later.
    const auto add = [this](std::vector<MenuActions::Action> actions) {
        QList<QAction*> added;
        for (auto& action : actions) {
            if (action.title == MenuActions::openWickly) continue;
            QAction* item = menu_->addAction(action.title);
            item->setShortcut(menuShortcutKeys(action.shortcut));
            // A Mac moves these two into its application menu.
            if (action.shortcut == MenuActions::Shortcut::settings)
                item->setMenuRole(QAction::PreferencesRole);
            if (action.shortcut == MenuActions::Shortcut::quit) item->setMenuRole(QAction::QuitRole);
            connect(item, &QAction::triggered, this, [run = std::move(action.run)] { run(); });
            added.append(item);
        }
        return added;
    };
    pauses_ = add(MenuActions::pauses(state_));
    menu_->addSeparator();
    add(MenuActions::opening(state_));
    menu_->addSeparator();
    add(MenuActions::closing(state_));

    connect(&state_, &AppState::changed, this, &WindowMenu::refresh);
    refresh();
}

// Separators and the status line are passed over, so a headline that happens to equal a title is
// never returned. The first match wins.
QAction* WindowMenu::action(const QString& title) const {
    for (QAction* action : menu_->actions()) {
        if (!action->isSeparator() && action != status_ && action->text() == title) return action;
    }
    return nullptr;
}

void WindowMenu::refresh() {
    const MenuStatus status = state_.menuStatus();
    // The server's headline is its own words: "&" is shown, not taken for a mnemonic.
    QString line = status.line.value_or(QString());
    // "Rates & fees" is set as "Rates && fees", which the menu shows with a single "&".
    status_->setText(line.replace(u'&', QStringLiteral("&&")));
    status_->setVisible(status.line.has_value());
    statusSeparator_->setVisible(status.line.has_value());
    // One answer covers all the pauses, so they are enabled or disabled together.
    const bool canPause = MenuActions::canPause(state_);
    for (QAction* pause : pauses_)
        pause->setEnabled(canPause);
}
