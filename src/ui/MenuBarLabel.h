#pragma once

#include "api/CheckInAnswer.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <functional>
#include <optional>

class AppState;
class MenuBarView;
class QSystemTrayIcon;

// The menu-bar icon: Wickly's mark, dimmed while sending is paused, with a dot when something
// needs the user. A click opens the panel under it, or closes it; the panel is made on the
// first click, so that an idle Wickly holds no more than its icon. The mark is drawn in the
// panel's text colour, so it reads on light and dark panels alike (a Mac's menu bar tints it
// itself), at each pixel density of the screens, again whenever they or the colours change.
class MenuBarLabel final : public QObject {
    Q_OBJECT

public:
    static constexpr QSize size{22, 16};

    using Panel = std::function<MenuBarView&()>;

    MenuBarLabel(AppState& state, Panel panel, QObject* parent = nullptr);
    ~MenuBarLabel() override;

    // The icon for `answer`: the mark in `ink` on clear, the dot in `dot`.
    static QImage draw(const std::optional<CheckInAnswer>& answer, qreal devicePixelRatio, const QColor& ink,
                       const QColor& dot);
    // Every pixel density the icon is drawn at: 1x, 2x and the screens' own.
    static QList<qreal> densities();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();
    void toggle();

    AppState& state_;
    Panel panel_;
    QSystemTrayIcon* tray_;
};
