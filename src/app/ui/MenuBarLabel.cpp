/*
 * Keeps a tray icon in step with the application state: each change signal redraws the image from
 * the current answer, and a click shows or hides the panel. State and panel are held by reference,
 * so both must outlive this object.
 */
#include "MenuBarLabel.h"

#include "Artwork.h"
#include "MenuBarView.h"
#include "app/AppState.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QSystemTrayIcon>

MenuBarLabel::MenuBarLabel(AppState& state, MenuBarView& panel, QObject* parent)
    : QObject(parent), state_(state), panel_(panel), tray_(new QSystemTrayIcon(this)) {
    tray_->setToolTip(QStringLiteral("Wickly"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) toggle();
    });
    connect(&state_, &AppState::changed, this, &MenuBarLabel::redraw);
    // The first icon is set before show(), without waiting for a change signal.
    redraw();
    tray_->show();
}

MenuBarLabel::~MenuBarLabel() = default;

QImage MenuBarLabel::draw(const std::optional<CheckInAnswer>& answer, qreal devicePixelRatio) {
    // The buffer is in device pixels, while the painting below stays in logical ones: at ratio 2,
    // 22 by 16 becomes 44 by 32.
    QImage image(QSizeF(size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(answer && answer->paused ? 0.4 : 1.0);
    painter.drawPixmap(QPointF(0, 0), Artwork::filling(Artwork::menuBarMark, size, devicePixelRatio));
    if (answer && answer->menu.needsYou) {
        // Opacity is restored so that the dot stays solid over a mark dimmed to 0.4; it covers x
        // 16 to 22 in the top right corner.
        painter.setOpacity(1.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(size.width() - 6, 0, 6, 6));
    }
    return image;
}

void MenuBarLabel::redraw() {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QIcon icon(QPixmap::fromImage(draw(state_.answer(), ratio)));
    icon.setIsMask(true);  // a template image: the Mac's menu bar colours it
    tray_->setIcon(icon);
}

void MenuBarLabel::toggle() {
    if (panel_.isVisible()) {
        panel_.hide();
        return;
    }
    QRect anchor = tray_->geometry();
    // Some Linux trays do not say where the icon is; the pointer is on it.
    if (anchor.isEmpty()) anchor = QRect(QCursor::pos(), QSize(1, 1));
    panel_.popUp(anchor);
}
