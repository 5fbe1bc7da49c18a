/*
 * Draws one menu row by hand and turns mouse and keys into its action. The lit look depends on the
 * hovered_ flag and the keyboard focus, and the handlers that see either change ask for a repaint.
 * A mouse click and Return both end in the clicked signal, which runs the action given to the
 * constructor.
 */
#include "MenuItem.h"

#include "PaletteColor.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 6;

QFont rowFont() {
    QFont font;
    font.setPixelSize(13);
    return font;
}

}  // namespace

// The palette is copied, so a row keeps the colours it was made with; new colours need a new row.
MenuItem::MenuItem(QString title, std::optional<QString> shortcut, const Palette& palette,
                   std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), shortcut_(std::move(shortcut)), palette_(palette) {
    setText(title);
    setAccessibleName(title);
    setFont(rowFont());
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    // Focus by Tab as well as by click; the arrow keys move along the same chain.
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QSize MenuItem::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text()) + 2 * horizontalPadding;
    // Keeps 24 between the title and the shortcut, which are drawn from opposite edges. A title of
    // 60 and a shortcut of 20 give 60 + 20 + 24 + 20 = 124.
    if (shortcut_) width += 24 + metrics.horizontalAdvance(*shortcut_);
    return {width, metrics.height() + 2 * verticalPadding};
}

void MenuItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (lit()) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(background, paletteColor(accentColor));
    }
    const QRect content = rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    painter.setFont(font());
    painter.setPen(lit() ? QColor(Qt::white) : paletteColor(palette_.ink));
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, text());
    if (shortcut_) {
        painter.setPen(lit() ? paletteColor(0xFFFFFF, 0.85) : paletteColor(palette_.muted));
        painter.drawText(content, Qt::AlignRight | Qt::AlignVCenter, *shortcut_);
    }
}

void MenuItem::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuItem::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MenuItem::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Space is left to QAbstractButton in the default case.
            click();
            return;
        case Qt::Key_Down:
            focusNextChild();
            return;
        case Qt::Key_Up:
            focusPreviousChild();
            return;
        default:
            QAbstractButton::keyPressEvent(event);
    }
}

void MenuItem::focusInEvent(QFocusEvent* event) {
    update();
    QAbstractButton::focusInEvent(event);
}

void MenuItem::focusOutEvent(QFocusEvent* event) {
    update();
    QAbstractButton::focusOutEvent(event);
}
