#pragma once

#include "api/TimeForms.h"
#include "app/MenuActions.h"
#include "app/Palette.h"

#include <QWidget>
#include <functional>

class AppState;

// The panel that opens under the menu-bar icon: whether this Mac is connected and working,
// when the next text goes out and to whom, what happened today, and the pause, open,
// settings and quit rows. It shows the state as it is at each change and keeps nothing else.
class MenuBarView final : public QWidget {
    Q_OBJECT

public:
    using Now = std::function<Instant()>;

    static constexpr int panelWidth = 340;

    explicit MenuBarView(AppState& state, Now now = systemNow, QWidget* parent = nullptr);

    // Opens the panel under `anchor` (the icon, in screen coordinates), kept on its screen.
    void popUp(const QRect& anchor);
    Palette palette() const;

    static Instant systemNow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    QWidget* header(const Palette& palette);
    QWidget* nextText(const Palette& palette);
    QWidget* rows(const Palette& palette, std::vector<MenuActions::Action> actions);
    void run(const std::function<void()>& action);

    AppState& state_;
    Now now_;
    QWidget* content_ = nullptr;
};
