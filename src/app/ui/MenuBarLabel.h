#pragma once

#include "api/CheckInAnswer.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <optional>

class AppState;
class MenuBarView;
class QSystemTrayIcon;

// The menu-bar icon: Wickly's mark, dimmed while sending is paused, with a dot when something
// needs the user. A click opens the panel under it, or closes it.
class MenuBarLabel final : public QObject {
    Q_OBJECT

public:
    static constexpr QSize size{22, 16};

    MenuBarLabel(AppState& state, MenuBarView& panel, QObject* parent = nullptr);
    ~MenuBarLabel() override;

    // The icon for `answer`: a template image, black on clear, that the menu bar tints.
    static QImage draw(const std::optional<CheckInAnswer>& answer, qreal devicePixelRatio);

private:
    void redraw();
    void toggle();

    AppState& state_;
    MenuBarView& panel_;
    QSystemTrayIcon* tray_;
};
