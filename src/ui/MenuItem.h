#pragma once

#include "app/Palette.h"

#include <QAbstractButton>
#include <functional>
#include <optional>

// One row of the menu panel: its title, the shortcut it shows, and its action on a click or on
// Return. It lights up in the brand purple while the pointer is over it or the keyboard is on
// it; the arrow keys move to the row above or below.
class MenuItem final : public QAbstractButton {
    Q_OBJECT

public:
    MenuItem(QString title, std::optional<QString> shortcut, const Palette& palette,
             std::function<void()> action, QWidget* parent = nullptr);

    bool hovered() const { return hovered_; }
    bool lit() const { return hovered_ || hasFocus(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::optional<QString> shortcut_;
    Palette palette_;
    bool hovered_ = false;
};
