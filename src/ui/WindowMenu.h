#pragma once

#include <QList>
#include <QMenuBar>

class AppState;

// The main window's menu bar on a desktop without a tray, where it stands in for the panel:
// one "Wickly" menu with the panel's status line, its pauses, "Open Quillo in your browser",
// "Settings…" and "Quit Wickly", in the panel's words and with its shortcuts, offered when the
// panel offers them. "Open Wickly" is left out: this window is Wickly. It follows the state in
// place, so that a menu held open stays open while a check-in changes what it shows.
class WindowMenu final : public QMenuBar {
    Q_OBJECT

public:
    explicit WindowMenu(AppState& state, QWidget* parent = nullptr);

    QMenu* menu() const { return menu_; }
    // The action titled `title`, or null.
    QAction* action(const QString& title) const;

private:
    void refresh();

    AppState& state_;
    QMenu* menu_;
    QAction* status_;
    QAction* statusSeparator_;
    QList<QAction*> pauses_;
};
