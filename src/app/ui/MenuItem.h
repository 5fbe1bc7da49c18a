#pragma once

#include "app/Palette.h"

#include <QAbstractButton>
#include <functional>
#include <optional>

// One row of the menu panel: its title, the shortcut it shows, and its action on a click. It
// lights up in the brand purple while the pointer is over it.
class MenuItem final : public QAbstractButton {
    Q_OBJECT

public:
    MenuItem(QString title, std::optional<QString> shortcut, const Palette& palette,
             std::function<void()> action, QWidget* parent = nullptr);

    bool hovered() const { return hovered_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<QString> shortcut_;
    Palette palette_;
    bool hovered_ = false;
};
